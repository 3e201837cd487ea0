// The recording indicator on Qt's offscreen platform: which phases show, the preview's
// rules, the self-hiding warning and the panel's size limits.
#include "dictation/OverlayHUDController.h"
#include "dictation/VoiceMeterModel.h"

#include <QApplication>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace pellucast {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "pellucast-test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

template <typename Pred>
bool pumpUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

struct HUD : ::testing::Test {
    void SetUp() override { app(); }
    VoiceMeterModel meter;
    bool showOverlay = true;
    OverlayHUDController hud{meter, [this] { return showOverlay; }};
};

TEST_F(HUD, PhasesAndPreview) {
    hud.showListening();
    EXPECT_EQ(hud.state().phase(), HUDPhase::listening);
    EXPECT_TRUE(hud.isShowing());

    QSignalSpy changes(&hud.state(), &HUDState::changed);
    hud.updateLivePreview(QStringLiteral("  hello world \n"));
    EXPECT_EQ(hud.state().livePreviewText(), QStringLiteral("hello world"));
    hud.updateLivePreview(QStringLiteral("hello world  ")); // only spaces differ: no change
    EXPECT_EQ(changes.count(), 1);

    hud.showProcessing();
    EXPECT_TRUE(hud.state().livePreviewText().isEmpty());
    hud.updateLivePreview(QStringLiteral("late words")); // after release: ignored
    EXPECT_EQ(hud.state().phase(), HUDPhase::processing);
    EXPECT_TRUE(hud.state().livePreviewText().isEmpty());

    hud.hideImmediately();
    EXPECT_EQ(hud.state().phase(), HUDPhase::hidden);
    EXPECT_FALSE(hud.isShowing());
}

// Without an overlay or a tray icon (GNOME without a tray host), one notification
// stands for the indicator: listening, then transcribing in its place, then withdrawn;
// a warning takes its place as a notification of its own.
TEST_F(HUD, WithoutOverlayOrTrayANotificationShowsTheDictation) {
    QStringList calls;
    QStringList warnings;
    hud.setNotifyOnly([&](const QString& message) { warnings << message; });
    hud.setStatusNotifier(
        {[&](const QString& text) { calls << "show " + text; }, [&] { calls << "withdraw"; }});
    hud.showListening();
    hud.showProcessing();
    hud.hideImmediately();
    EXPECT_EQ(calls, (QStringList{"show Listening…", "show Transcribing…", "withdraw"}));
    EXPECT_FALSE(hud.isShowing()) << "nothing is drawn";
    calls.clear();
    hud.showListening();
    hud.showWarning(QStringLiteral("Microphone disconnected"), 2);
    EXPECT_EQ(calls, (QStringList{"show Listening…", "withdraw"}));
    EXPECT_EQ(warnings, QStringList{"Microphone disconnected"});
}

TEST_F(HUD, SettingOffHidesDictationButNotWarnings) {
    showOverlay = false;
    hud.showListening();
    hud.showProcessing();
    EXPECT_EQ(hud.state().phase(), HUDPhase::hidden);
    EXPECT_FALSE(hud.isShowing());

    hud.showWarning(QStringLiteral("Copied (Press Ctrl+V to paste)"), 0.05);
    EXPECT_EQ(hud.state().phase(), HUDPhase::warning);
    EXPECT_TRUE(hud.isShowing());
    EXPECT_TRUE(pumpUntil([&] { return !hud.isShowing(); }));
    EXPECT_EQ(hud.state().phase(), HUDPhase::hidden);
}

TEST_F(HUD, AShowCancelsThePendingHide) {
    hud.showWarning(QStringLiteral("first"), 0.05);
    hud.showListening();
    QThread::msleep(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(hud.state().phase(), HUDPhase::listening);
    EXPECT_TRUE(hud.isShowing());
}

TEST_F(HUD, LongPreviewStaysWithinTheMaximumWidth) {
    hud.showListening();
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    hud.updateLivePreview(words);
    ASSERT_TRUE(pumpUntil([&] { return hud.panel()->width() > OverlayHUDController::minWidth; }));
    EXPECT_LE(hud.panel()->width(), OverlayHUDController::maxWidth);
    EXPECT_GE(hud.panel()->height(), OverlayHUDController::minHeight);
}

// A warning that says what to do (which voice pack to get, and how) is read whole: it
// wraps within the maximum width and the capsule grows, where a preview keeps one line.
TEST_F(HUD, LongWarningWrapsInsteadOfLosingItsEnd) {
    hud.showWarning(QStringLiteral("short"), 5);
    ASSERT_TRUE(pumpUntil([&] { return hud.isShowing(); }));
    const int oneLine = hud.panel()->height();
    hud.showWarning(QStringLiteral("No on-device speech recognizer for Español (España): get the voice pack "
                                   "“Moonshine base (Spanish)” (68.6 MB) in Settings › General, or run "
                                   "“pellucast models install es-ES”."),
                    5);
    ASSERT_TRUE(pumpUntil([&] { return hud.panel()->height() > oneLine; }));
    EXPECT_LE(hud.panel()->width(), OverlayHUDController::maxWidth);
    EXPECT_GE(hud.panel()->height(), oneLine + 30) << "at least two more lines";
}

TEST(HUDPanelSize, Limits) {
    struct Case {
        QSize fitting, expected;
    } cases[] = {
        {{100, 40}, {142, 68}},
        {{200, 70}, {204, 72}},
        {{600, 60}, {440, 68}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverlayHUDController::panelSize(c.fitting), c.expected) << c.fitting.width();
}

} // namespace
} // namespace pellucast
