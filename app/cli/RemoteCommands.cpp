// `pellucast toggle | begin | end | cancel`: the dictation operations of the running
// application, for a desktop shortcut where the voice shortcut cannot be watched.
#include "cli/Cli.h"

#include "dictation/DesktopApplication.h"

namespace pellucast::cli {

int runRemote(std::string_view command, std::span<const std::string> args, Io&) {
    Arguments a(args, {}, {});
    a.expectPositionals(0, 0, "");
    return sendRemoteCommand(QString::fromUtf8(command.data(), qsizetype(command.size())));
}

} // namespace pellucast::cli
