// The voice shortcut through the desktop's GlobalShortcuts portal, as the application
// watches it: the hotkey monitor on the portal keyboard hook.
//   pellucast_portal_hotkey_probe SHORTCUT-JSON [CANCEL-JSON]
// prints "running" once the portal session is up (or "failed <why>"), then one line per
// callback: "start", "stop", "cancel".
#include "dictation/HotkeyMonitor.h"
#include "platform/portal/PortalKeyboardHook.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace pellucast;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SHORTCUT-JSON [CANCEL-JSON]\n", argv[0]);
        return 2;
    }
    UserDefaults defaults{QString()};
    SettingsStore settings(SettingsStore::Environment{&defaults, {}, {}, {}});
    const auto shortcut = VoiceShortcut::fromJson(argv[1]);
    if (!shortcut)
        return 2;
    settings.setShortcut(*shortcut);
    if (argc > 2)
        settings.setCancelShortcut(VoiceShortcut::fromJson(argv[2]));
    auto hook = std::make_unique<portal::PortalKeyboardHook>(settings);
    portal::PortalKeyboardHook* portalHook = hook.get();
    HotkeyMonitor monitor(std::move(hook), settings);
    auto say = [](const char* line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    monitor.onStartRecording = [&] { say("start"); };
    monitor.onStopRecording = [&] { say("stop"); };
    monitor.onCancelRecording = [&] { say("cancel"); };
    QObject::connect(&monitor, &HotkeyMonitor::stopped, [&](const QString& why) {
        std::printf("failed %s\n", qPrintable(why));
        std::fflush(stdout);
    });
    if (!monitor.start()) {
        std::printf("failed %s\n", qPrintable(monitor.lastErrorText()));
        return 1;
    }
    // The session is up once the portal reported what it bound.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!portalHook->voiceTrigger().empty() || !portalHook->warnings().empty()) {
            std::printf("running %s\n", portalHook->voiceTrigger().c_str());
            for (const auto& w : portalHook->warnings())
                std::printf("warning %s\n", w.c_str());
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(50);
    return app.exec();
}
