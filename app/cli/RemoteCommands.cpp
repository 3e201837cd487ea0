// `pellucast toggle | begin | end | cancel`: the dictation operations of the running
// application, for a desktop shortcut where the voice shortcut cannot be watched; and
// `pellucast last [--copy]`, its newest dictation.
#include "cli/Cli.h"

#include "desktop/DesktopApplication.h"

namespace pellucast::cli {

int runRemote(std::string_view command, std::span<const std::string> args, Io&) {
    Arguments a(args, {}, {});
    a.expectPositionals(0, 0, "");
    return sendRemoteCommand(QString::fromUtf8(command.data(), qsizetype(command.size())));
}

int runLast(std::span<const std::string> args, Io&) {
    Arguments a(args, {}, {"copy"});
    a.expectPositionals(0, 0, "");
    if (a.flag("copy"))
        return sendRemoteCommand(QStringLiteral("last-copy"));
    // The text travels in base64, so that line breaks and runs of spaces survive the
    // one-line answer.
    return sendRemoteCommand(QStringLiteral("last"), [](const QString& answer) {
        return QString::fromUtf8(QByteArray::fromBase64(answer.toLatin1()));
    });
}

} // namespace pellucast::cli
