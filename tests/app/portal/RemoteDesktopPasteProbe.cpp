// Drives the paste injector through a remote-desktop channel on a real compositor:
//   pellucast_rd_paste_probe mutter TEXT [then-ctrlv] | keyboard | ctrlv
// prints "session" once its remote-desktop session runs and "owner <formats>" whenever
// another program takes the clipboard, and waits for a line on stdin,
// then pastes TEXT into the focused window the way a dictation does (clipboard saved, text
// written, Ctrl+V, clipboard given back once the text was fetched), prints "inserted
// <outcome>" and "restored" once the injector is idle; with then-ctrlv it sends a bare
// Ctrl+V so the focused window shows what the clipboard holds afterwards. Last "done".
#include "dictation/PasteInjector.h"
#include "platform/portal/RemoteDesktopChannel.h"
#include "platform/portal/RemoteDesktopPaste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

namespace {

// The primary selection has no remote-desktop counterpart; Ctrl+V never uses it.
class NoSelection final : public pellucast::platform::Clipboard {
  public:
    pellucast::platform::ClipboardEntries read() override { return {}; }
    bool write(const pellucast::platform::ClipboardEntries&,
               std::function<void(const pellucast::platform::ClipboardFetch&)>) override {
        return false;
    }
    std::uint64_t changeCount() const override { return 0; }
};

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!(mode == "mutter" && argc >= 3) && mode != "keyboard" && mode != "ctrlv") {
        std::fprintf(stderr, "usage: %s mutter TEXT [then-ctrlv] | keyboard | ctrlv\n", argv[0]);
        return 2;
    }
    using namespace pellucast;
    std::shared_ptr<portal::RemoteDesktopChannel> channel = portal::makeMutterRemoteDesktop();
    if (!channel->isActive()) {
        std::fprintf(stderr, "%s\n",
                     channel->problem().args.empty() ? channel->problem().key.c_str()
                                                     : channel->problem().args.front().c_str());
        return 1;
    }
    if (mode == "keyboard") {
        // A headless seat has a keyboard only once a session has typed: a Shift tap
        // gives it one until stdin closes.
        channel->notifyKeysym(0xffe1, true);
        channel->notifyKeysym(0xffe1, false);
        std::printf("keyboard\n");
        std::fflush(stdout);
        char line[8];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        return 0;
    }
    if (mode == "ctrlv") {
        // The user's own Ctrl+V into the focused window (led by the fresh session's Shift tap).
        portal::RemoteDesktopKeyInjector keys(channel);
        if (!keys.postPaste(platform::PasteKeystroke::ctrlV))
            return 1;
        waitFor([] { return false; }, 300);
        std::printf("pressed\n");
        return 0;
    }
    auto clipboard = std::make_unique<portal::RemoteDesktopClipboard>(channel);
    QObject::connect(channel.get(), &portal::RemoteDesktopChannel::selectionOwnerChanged,
                     [](const QStringList& mimeTypes, bool mine) {
                         if (!mine)
                             std::printf("owner %s\n", qPrintable(mimeTypes.join(QLatin1Char(' '))));
                         std::fflush(stdout);
                     });
    // The session's keyboard now exists (a headless seat has none before), so a window
    // can take the clipboard: wait for the caller's go on stdin.
    std::printf("session\n");
    std::fflush(stdout);
    // The event loop keeps running meanwhile: the clipboard follows its owners.
    bool go = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] { go = true; });
    if (!waitFor([&] { return go; }, 30000))
        return 1;
    if (qEnvironmentVariableIsSet("PROBE_DEBUG")) {
        portal::RemoteDesktopClipboard diag(channel);
        for (const auto& [mime, data] : diag.read())
            std::fprintf(stderr, "saved %s %lld\n", qPrintable(mime), static_cast<long long>(data.size()));
        for (const char* m : {"text/plain;charset=utf-8", "text/plain"}) {
            const int fd = channel->selectionRead(QString::fromLatin1(m));
            std::fprintf(stderr, "read %s -> fd %d\n", m, fd);
        }
    }
    PasteInjector::configure(std::move(clipboard), std::make_unique<NoSelection>(),
                             std::make_unique<portal::RemoteDesktopKeyInjector>(channel));
    std::optional<PasteOutcome> outcome;
    PasteInjector::insert(QString::fromUtf8(argv[2]), true, [&](PasteOutcome o) { outcome = o; });
    if (!waitFor([&] { return outcome.has_value(); }, 5000))
        return 1;
    std::printf("inserted %d\n", static_cast<int>(*outcome));
    std::fflush(stdout);
    if (!waitFor([] { return PasteInjector::idle(); }, 5000))
        return 1;
    std::printf("restored\n");
    std::fflush(stdout);
    if (argc > 3 && QByteArray(argv[3]) == "then-ctrlv") {
        waitFor([] { return false; }, 200);
        portal::RemoteDesktopKeyInjector keys(channel);
        if (!keys.postPaste(platform::PasteKeystroke::ctrlV))
            return 1;
        waitFor([] { return false; }, 500);
    }
    std::printf("done\n");
    return 0;
}
