// The first-run guide: the test box, delivery of dictated text, the steps and their
// buttons, and every way of finishing.
#include "Eventually.h"
#include "WindowTestSupport.h"

#include "windows/OnboardingFlowState.h"
#include "windows/OnboardingWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace pellucast {
namespace {

TEST(OnboardingFlowState, AppendTestTextJoinsByLanguage) {
    struct Case {
        SpeechLanguageProfile profile;
        std::vector<const char*> texts;
        const char* expected;
    } cases[] = {
        {SpeechLanguageProfile::ja, {"テスト", "です"}, "テストです"},
        {SpeechLanguageProfile::zhHK, {"你好", " 世界 "}, "你好世界"},
        {SpeechLanguageProfile::en, {"hello", "world"}, "hello world"},
        {SpeechLanguageProfile::de, {"  hallo\n", "   ", "welt"}, "hallo welt"},
    };
    for (const Case& c : cases) {
        OnboardingFlowState flow;
        for (const char* t : c.texts)
            flow.appendTestText(QString::fromUtf8(t), c.profile);
        EXPECT_EQ(flow.sampleText(), QString::fromUtf8(c.expected));
    }
    OnboardingFlowState typed;
    typed.setSampleText("typed  ");
    typed.appendTestText("more", SpeechLanguageProfile::en);
    EXPECT_EQ(typed.sampleText(), "typed   more") << "the box's own text stays untrimmed";
}

class OnboardingTest : public test::WindowTest {
  protected:
    OnboardingWindow* openGuide() {
        auto* guide = new OnboardingWindow(services, flow, nullptr);
        guide->show();
        guide->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(guide));
        return guide;
    }
    OnboardingFlowState flow;
};

TEST_F(OnboardingTest, DeliversDictationOnlyOnTheTryStepWhileActive) {
    store->setSpeechLocaleSetting("ja-JP");
    QPointer<OnboardingWindow> guide = openGuide();
    EXPECT_FALSE(guide->deliverIfActive("テスト")) << "step 0";
    flow.setStep(OnboardingFlowState::kTryStep);
    EXPECT_TRUE(guide->deliverIfActive("テスト"));
    EXPECT_TRUE(guide->deliverIfActive("   ")) << "blank text changes nothing but is taken";
    EXPECT_TRUE(guide->deliverIfActive("です"));
    EXPECT_EQ(guide->testBox()->toPlainText(), "テストです");
    flow.setStep(OnboardingFlowState::kDoneStep);
    EXPECT_FALSE(guide->deliverIfActive("x"));
    EXPECT_EQ(flow.sampleText(), "テストです");
    guide->close();
    EXPECT_EVENTUALLY(!guide, 10000); // a closed guide is gone
}

TEST_F(OnboardingTest, NextNeedsBothPermissionsAndSkipDisappearsWithThem) {
    probe->keys = platform::KeyAccess::noDisplay;
    permissions->refresh();
    int ready = 0;
    OnboardingWindow::onPermissionsReady = [&] { ++ready; };
    QPointer<OnboardingWindow> guide = openGuide();
    EXPECT_EVENTUALLY(!permissions->accessibilityGranted(), 10000);
    QTest::qWait(50);
    EXPECT_FALSE(guide->nextButton()->isEnabled());
    EXPECT_TRUE(guide->skipButton()->isVisible());
    EXPECT_EQ(ready, 0);

    probe->keys = platform::KeyAccess::available;
    ASSERT_EVENTUALLY(guide->nextButton()->isEnabled(), 10000);
    EXPECT_FALSE(guide->skipButton()->isVisible());
    EXPECT_GT(ready, 0) << "the application hears that key access is there";
    OnboardingWindow::onPermissionsReady = nullptr;

    guide->nextButton()->click();
    EXPECT_EQ(flow.step(), 1);
    EXPECT_TRUE(guide->backButton()->isVisible());
    guide->nextButton()->click();
    EXPECT_EQ(flow.step(), 2);
    EXPECT_FALSE(guide->nextButton()->isVisible());
    guide->backButton()->click();
    EXPECT_EQ(flow.step(), 1);
    EXPECT_FALSE(store->hasCompletedOnboarding());
    guide->close();
}

TEST_F(OnboardingTest, TheTestBoxTakesTheKeyboardWhenTheTryStepAppears) {
    QPointer<OnboardingWindow> guide = openGuide();
    ASSERT_FALSE(guide->testBox()->hasFocus());
    flow.setStep(OnboardingFlowState::kTryStep);
    ASSERT_EVENTUALLY(guide->testBox()->hasFocus(), 5000);
    QTest::keyClicks(QApplication::focusWidget(), "typed");
    EXPECT_EQ(flow.sampleText(), "typed");

    // Reopened on that step, the box has the keyboard again.
    guide->close();
    ASSERT_EVENTUALLY(!guide, 10000);
    guide = openGuide();
    EXPECT_EVENTUALLY(guide->testBox()->hasFocus(), 5000);
    guide->close();
}

TEST_F(OnboardingTest, MicrophoneGrantAccessSaysWhatIsMissing) {
    probe->microphone = platform::MicrophoneStatus::notDetermined;
    permissions->refresh();
    QPointer<OnboardingWindow> guide = openGuide();
    auto* message = guide->findChild<QLabel*>("microphoneMessage");
    ASSERT_TRUE(message);
    guide->findChild<QPushButton*>("microphoneGrantButton")->click();
    EXPECT_EVENTUALLY(message->isVisible(), 10000);
    EXPECT_TRUE(message->text().contains("Start PulseAudio or PipeWire")) << message->text().toStdString();

    probe->microphone = platform::MicrophoneStatus::authorized;
    EXPECT_EVENTUALLY(!message->isVisible(), 10000);
    guide->close();
}

TEST_F(OnboardingTest, EveryWayOfFinishingCompletesTheGuide) {
    for (const char* how : {"close button", "skip", "get started"}) {
        SCOPED_TRACE(how);
        store->setHasCompletedOnboarding(false);
        flow.setStep(std::string(how) == "get started" ? 2 : 0);
        QPointer<OnboardingWindow> guide = openGuide();
        if (std::string(how) == "close button")
            guide->close();
        else if (std::string(how) == "skip")
            guide->skipButton()->click();
        else
            guide->findChild<QPushButton*>("getStartedButton")->click();
        EXPECT_TRUE(store->hasCompletedOnboarding());
        EXPECT_EVENTUALLY(!guide, 10000);
    }
}

} // namespace
} // namespace pellucast
