// Inserts texts into the focused window of the Wayland session the way the application
// does (the backends the desktop integration chooses), without a window of its own:
// `pellucast_wayland_paste_driver GAP_MS TEXT...` inserts each TEXT GAP_MS after the one
// before and prints each outcome, then "restored" once the clipboard is given back. It
// stays until terminated (at most 20 s): the clipboard it gave back is served by it.
#include "dictation/OverlayHUDController.h"
#include "dictation/PasteInjector.h"
#include "dictation/VoiceMeterModel.h"
#include "desktop/WaylandBackends.h"
#include "platform/DesktopIntegration.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace pellucast;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s GAP_MS TEXT...\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const auto integration = platform::decideIntegration(platform::probeDesktopFacts());
    platform::setActiveIntegration(integration);
    OverlayHUDController hud(VoiceMeterModel::shared(), [] { return false; });
    installWaylandBackends(integration, hud);
    const int gap = std::atoi(argv[1]);
    int pending = argc - 2;
    for (int i = 2; i < argc; ++i)
        QTimer::singleShot(gap * (i - 2), [&, text = QString::fromUtf8(argv[i])] {
            PasteInjector::insert(text, true, [&](PasteOutcome outcome) {
                std::printf("%s\n", outcome == PasteOutcome::pasted       ? "pasted"
                                    : outcome == PasteOutcome::copiedOnly ? "copied"
                                    : outcome == PasteOutcome::lost       ? "lost"
                                                                          : "not-copied");
                std::fflush(stdout);
                --pending;
            });
        });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (pending == 0 && PasteInjector::idle()) {
            std::printf("restored\n");
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(10);
    QTimer::singleShot(20000, [&] { app.exit(poll.isActive() ? 1 : 0); });
    return app.exec();
}
