// The permission manager against a scripted probe and launcher: state, signals, the
// thread hop, polling and the settings actions.
#include "dictation/PermissionManager.h"

#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>

namespace pellucast {
namespace {

using MicrophoneStatus = platform::MicrophoneStatus;
using KeyAccess = platform::KeyAccess;

class ScriptedProbe final : public platform::PermissionProbe {
  public:
    MicrophoneStatus microphoneStatus() override {
        std::lock_guard lock(m);
        ++calls;
        return microphone;
    }
    KeyAccess keyAccess() override {
        std::lock_guard lock(m);
        return keys;
    }
    void set(MicrophoneStatus mic, KeyAccess k) {
        std::lock_guard lock(m);
        microphone = mic;
        keys = k;
    }
    std::mutex m;
    MicrophoneStatus microphone = MicrophoneStatus::notDetermined;
    KeyAccess keys = KeyAccess::noDisplay;
    int calls = 0;
};

struct Fixture {
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    QStringList installed;
    QList<QStringList> launched;

    PermissionManager::Environment env(const QString& desktop = {}) {
        return {probe,
                [this](const QString& program) {
                    return installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
                },
                [this](const QString& program, const QStringList& args) {
                    launched.append(QStringList{program} + args);
                    return true;
                },
                desktop};
    }
};

TEST(PermissionManager, ConstructionReadsTheStateOnce) {
    test::app();
    Fixture f;
    f.probe->set(MicrophoneStatus::authorized, KeyAccess::available);
    PermissionManager manager(f.env());
    EXPECT_TRUE(manager.microphoneGranted());
    EXPECT_EQ(manager.microphoneStatus(), MicrophoneStatus::authorized);
    EXPECT_TRUE(manager.accessibilityGranted());
    EXPECT_EQ(f.probe->calls, 1);
}

TEST(PermissionManager, RefreshFromAnotherThreadChangesTheFieldsOnTheMainThreadOnly) {
    test::app();
    Fixture f;
    PermissionManager manager(f.env());
    ASSERT_FALSE(manager.microphoneGranted());

    std::atomic<int> offMainSignals = 0;
    QList<QString> order;
    auto note = [&](const char* what) {
        if (QThread::currentThread() != manager.thread())
            ++offMainSignals;
        order.append(QString::fromLatin1(what));
    };
    QObject::connect(&manager, &PermissionManager::microphoneStatusChanged, [&] { note("status"); });
    QObject::connect(&manager, &PermissionManager::microphoneGrantedChanged, [&] { note("mic"); });
    QObject::connect(&manager, &PermissionManager::accessibilityGrantedChanged, [&] { note("keys"); });

    f.probe->set(MicrophoneStatus::authorized, KeyAccess::available);
    std::thread background([&] { manager.refresh(); });
    background.join();
    EXPECT_FALSE(manager.microphoneGranted()) << "applied before the main loop ran";
    ASSERT_TRUE(test::pumpUntil([&] { return manager.accessibilityGranted(); }));
    EXPECT_TRUE(manager.microphoneGranted());
    EXPECT_EQ(offMainSignals, 0);
    EXPECT_EQ(order, (QList<QString>{"status", "mic", "keys"}));

    // An unchanged answer notifies nothing.
    order.clear();
    bool refreshed = false;
    QObject::connect(&manager, &PermissionManager::refreshed, [&] { refreshed = true; });
    manager.refresh();
    ASSERT_TRUE(test::pumpUntil([&] { return refreshed; }));
    EXPECT_TRUE(order.isEmpty());
}

TEST(PermissionManager, PollingPicksUpAChangeWithinOneInterval) {
    test::app();
    Fixture f;
    PermissionManager manager(f.env());
    manager.startPolling(0.05);
    f.probe->set(MicrophoneStatus::denied, KeyAccess::available);
    EXPECT_TRUE(test::pumpUntil([&] { return manager.accessibilityGranted(); }, std::chrono::seconds(5)));
    EXPECT_EQ(manager.microphoneStatus(), MicrophoneStatus::denied);
    EXPECT_FALSE(manager.microphoneGranted());
    manager.stopPolling();
}

TEST(PermissionManager, RequestWithDeniedMicrophoneOpensTheSoundSettingsAndAnswersFalse) {
    test::app();
    Fixture f;
    f.installed = {"pavucontrol"};
    f.probe->set(MicrophoneStatus::denied, KeyAccess::available);
    PermissionManager manager(f.env());
    std::optional<bool> answer;
    manager.requestMicrophone([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(f.launched, (QList<QStringList>{{"/usr/bin/pavucontrol"}}));
}

TEST(PermissionManager, RequestAnswersWithTheStateReadAfterTheRequest) {
    test::app();
    Fixture f;
    PermissionManager manager(f.env()); // no server yet: not determined
    f.probe->set(MicrophoneStatus::authorized, KeyAccess::available);
    std::optional<bool> answer;
    bool onMain = false;
    manager.requestMicrophone([&](bool granted) {
        answer = granted;
        onMain = QThread::currentThread() == manager.thread();
    });
    EXPECT_FALSE(answer.has_value()) << "answered before asking";
    ASSERT_TRUE(test::pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(manager.microphoneGranted());
    EXPECT_TRUE(f.launched.isEmpty());
}

TEST(PermissionManager, SoundSettingsFollowTheDesktopThenPavucontrol) {
    struct Case {
        const char* desktop;
        QStringList first;
    };
    const Case cases[] = {
        {"", {"pavucontrol"}},
        {"ubuntu:GNOME", {"gnome-control-center", "sound"}},
        {"KDE", {"systemsettings", "kcm_pulseaudio"}},
        {"X-Cinnamon", {"cinnamon-settings", "sound"}},
        {"MATE", {"mate-volume-control"}},
        {"LXQt", {"pavucontrol-qt"}},
        {"XFCE", {"pavucontrol"}},
    };
    for (const Case& c : cases) {
        const auto commands = PermissionManager::soundSettingsCommands(QString::fromLatin1(c.desktop));
        ASSERT_FALSE(commands.isEmpty());
        EXPECT_EQ(commands.first(), c.first) << c.desktop;
        EXPECT_TRUE(commands.contains(QStringList{"pavucontrol"})) << c.desktop;
    }
}

TEST(PermissionManager, OpenSettingsNeverLeavesTheUserWithoutAnAnswer) {
    test::app();
    struct Case {
        MicrophoneStatus status;
        QStringList installed;
        bool opened;
        QStringList mentions;
    };
    const Case cases[] = {
        {MicrophoneStatus::authorized, {"pavucontrol"}, true, {}},
        {MicrophoneStatus::denied, {"gnome-control-center", "pavucontrol"}, true, {"No microphone found"}},
        {MicrophoneStatus::notDetermined, {"pavucontrol"}, true, {"No sound server"}},
        {MicrophoneStatus::denied, {}, false, {"No microphone found", "Install pavucontrol"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.installed = c.installed;
        f.probe->set(c.status, KeyAccess::available);
        PermissionManager manager(f.env("GNOME"));
        const auto result = manager.openMicrophoneSettings();
        EXPECT_EQ(result.opened, c.opened);
        EXPECT_EQ(f.launched.size(), c.opened ? 1 : 0);
        if (c.installed.contains("gnome-control-center")) {
            EXPECT_EQ(f.launched.value(0), (QStringList{"/usr/bin/gnome-control-center", "sound"}));
        }
        for (const QString& m : c.mentions)
            EXPECT_TRUE(result.message.contains(m)) << result.message.toStdString();
        if (c.mentions.isEmpty()) {
            EXPECT_TRUE(result.message.isEmpty()) << result.message.toStdString();
        }
    }

    const std::pair<KeyAccess, const char*> keyCases[] = {
        {KeyAccess::available, "ready"},
        {KeyAccess::noDisplay, "pellucast toggle"},
        {KeyAccess::noXInput2, "XInput2"},
        {KeyAccess::noXTest, "XTest"},
    };
    for (const auto& [access, mention] : keyCases) {
        Fixture f;
        f.probe->set(MicrophoneStatus::authorized, access);
        PermissionManager manager(f.env());
        const auto result = manager.openAccessibilitySettings();
        EXPECT_FALSE(result.opened);
        EXPECT_TRUE(result.message.contains(QString::fromLatin1(mention))) << result.message.toStdString();
    }
}

} // namespace
} // namespace pellucast
