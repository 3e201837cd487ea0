// The portal keyboard hook against a fake portal on a bus of the test's own: what the
// desktop refuses reaches the settings, and a voice shortcut it refused is not asked for
// again (no dialog, no warning every retry) until the user chooses a shortcut.
#include "platform/portal/PortalKeyboardHook.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include "Eventually.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QTest>

namespace pellucast::portal {
namespace {

std::string fill(const char* text, const QString& value) {
    return QString::fromUtf8(text).replace(QStringLiteral("%@"), value).toStdString();
}

class PortalHookTest : public test::IsolatedSettings {
  protected:
    void SetUp() override {
        IsolatedSettings::SetUp();
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        ASSERT_TRUE(m_bus.waitForReadyRead(10000)) << "dbus-daemon did not start";
        const QByteArray address = m_bus.readLine().trimmed();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
        m_portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_portal.start(QStringLiteral(PELLUCAST_FAKE_PORTAL), {});
        ASSERT_TRUE(m_portal.waitForReadyRead(10000)) << "the fake portal did not start";
        ASSERT_EQ(m_portal.readLine().trimmed(), "ready");
        SettingsStore::Environment env;
        env.defaults = &UserDefaults::standard();
        store = std::make_unique<SettingsStore>(env);
    }
    void TearDown() override {
        store.reset();
        for (QProcess* p : {&m_portal, &m_bus}) {
            p->kill();
            p->waitForFinished(5000);
        }
        IsolatedSettings::TearDown();
    }

    QDBusMessage control(const char* method, const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/control"),
            QStringLiteral("io.pellucast.FakePortal"), QString::fromLatin1(method));
        call.setArguments(args);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }
    void refuse(const QStringList& ids) { control("Refuse", {ids}); }
    int sessions() {
        const QDBusMessage reply = control("Sessions");
        return reply.arguments().isEmpty() ? -1 : reply.arguments().constFirst().toInt();
    }

    std::unique_ptr<SettingsStore> store;
    QProcess m_bus;
    QProcess m_portal;
};

TEST_F(PortalHookTest, RefusalsReachTheSettingsAndARefusedShortcutWaitsForANewChoice) {
    const VoiceShortcut cancel{{62}, 47};
    store->setCancelShortcut(cancel);
    refuse({QStringLiteral("cancel")});
    PortalKeyboardHook hook(*store);
    std::vector<std::string> failures;
    const auto onEvent = [](const platform::KeyEvent&) { return true; };
    const auto onFailure = [&](const std::string& message) { failures.push_back(message); };
    ASSERT_TRUE(hook.start(onEvent, onFailure)) << hook.lastError();

    // The voice shortcut is bound, the cancel shortcut is not: the settings say so.
    const std::string cancelRefused = fill(PortalKeyboardHook::Failure::cancelNotBound, cancel.displayName());
    EXPECT_EVENTUALLY_EQ(store->cancelShortcutProblem().toStdString(), cancelRefused, 10000);
    EXPECT_TRUE(hook.isRunning());
    EXPECT_TRUE(failures.empty());

    // A new voice shortcut that the desktop leaves out stops the hook with its name.
    refuse({QStringLiteral("voice")});
    const VoiceShortcut rightAlt{{61}, std::nullopt};
    store->setShortcut(rightAlt);
    ASSERT_EVENTUALLY(!failures.empty(), 10000);
    ASSERT_EQ(failures.size(), std::size_t(1));
    const std::string voiceRefused = fill(PortalKeyboardHook::Failure::notAccepted, rightAlt.displayName());
    EXPECT_EQ(failures.front(), voiceRefused);
    EXPECT_FALSE(hook.isRunning());
    EXPECT_EQ(store->cancelShortcutProblem(), QString()) << "nothing is bound any more";

    // The application retries a stopped hook: the same shortcut is not asked for again.
    const int asked = sessions();
    EXPECT_FALSE(hook.start(onEvent, onFailure));
    EXPECT_EQ(hook.lastError(), voiceRefused);
    EXPECT_EQ(sessions(), asked);

    // Choosing a shortcut, even the same one again, asks the desktop again.
    refuse({});
    store->setShortcut(rightAlt);
    ASSERT_TRUE(hook.start(onEvent, onFailure)) << hook.lastError();
    EXPECT_EVENTUALLY_EQ(sessions(), asked + 1, 10000);
    QTest::qWait(100); // the desktop's answer
    EXPECT_TRUE(hook.isRunning());
    EXPECT_EQ(failures.size(), std::size_t(1));
    EXPECT_EQ(store->cancelShortcutProblem(), QString());

    // Bound without a key: the voice shortcut's row says what to do, until the next choice.
    control("Keyless", {QStringList{QStringLiteral("voice")}});
    store->setShortcut(VoiceShortcut::defaultShortcut());
    EXPECT_EVENTUALLY_EQ(store->voiceShortcutProblem().toStdString(),
                         std::string(PortalKeyboardHook::Failure::noKeyAssigned), 10000);
    EXPECT_TRUE(hook.isRunning());
    control("Keyless", {QStringList{}});
    store->setShortcut(rightAlt);
    EXPECT_EQ(store->voiceShortcutProblem(), QString());
    EXPECT_EVENTUALLY_EQ(sessions(), asked + 3, 10000);
    QTest::qWait(100);
    EXPECT_EQ(store->voiceShortcutProblem(), QString());
    EXPECT_TRUE(hook.isRunning());
}

} // namespace
} // namespace pellucast::portal
