// The application's paste path as a desktop without a way to type sets it up: the facts
// probed from this session, the chooser's decision, the backends installed from it, then
// one dictation inserted with auto-paste on. Prints "paste ID", "clipboard NAME" (the
// backend that copies), "outcome copied|pasted|lost|not-copied", and keeps serving the
// clipboard until stdin closes.
#include "dictation/PasteInjector.h"
#include "desktop/WaylandBackends.h"
#include "platform/DesktopIntegration.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TEXT\n", argv[0]);
        return 2;
    }
    using namespace pellucast;
    const platform::DesktopIntegration integration =
        platform::decideIntegration(platform::probeDesktopFacts());
    const char* clipboard = "none";
    switch (integration.clipboard) {
    case platform::ClipboardBackend::qtX11:
        clipboard = "x11";
        break;
    case platform::ClipboardBackend::dataControl:
        clipboard = "data-control";
        break;
    case platform::ClipboardBackend::remoteDesktop:
        clipboard = "remote-desktop";
        break;
    case platform::ClipboardBackend::xwaylandSelection:
        clipboard = "xwayland";
        break;
    case platform::ClipboardBackend::none:
        break;
    }
    std::printf("paste %s\nclipboard %s\n", integration.paste.id.c_str(), clipboard);
    std::fflush(stdout);
    installWaylandPaste(integration);
    PasteInjector::insert(QString::fromUtf8(argv[1]), true, [](PasteOutcome o) {
        std::printf("outcome %s\n", o == PasteOutcome::pasted       ? "pasted"
                                    : o == PasteOutcome::copiedOnly ? "copied"
                                    : o == PasteOutcome::lost       ? "lost"
                                                                    : "not-copied");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
