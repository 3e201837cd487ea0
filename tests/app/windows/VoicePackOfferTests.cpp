// The voice packs in the settings window: the state of each speech language in the
// picker, the offer (size, licence, acceptance) when a language without its pack is
// chosen, a failed download reported under the picker with nothing installed, and a
// pack installed from outside picked up while the window is open.
#include "WindowTestSupport.h"

#include "dictation/VoicePackManager.h"
#include "settings/LocCatalogue.h"
#include "windows/Controls.h"
#include "windows/SettingsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace pellucast {
namespace {

namespace fs = std::filesystem;
using platform::voicepacks::InstallPaths;
using platform::voicepacks::VoicePackCatalogue;

// A pack for de-DE and it-IT whose address nothing answers (port 9 on this machine).
constexpr const char* kCatalogue = R"({"packs": [{"id": "test", "name": "Test pack", "family": "sense_voice",
  "locales": [{"locale": "de-DE"}, {"locale": "it-IT"}],
  "license": {"name": "Test Licence", "url": "https://example.org/licence", "mustAccept": true},
  "downloads": [{"id": "m", "url": "https://127.0.0.1:9/model.onnx", "size": 2500000,
                 "sha256": "c71f0ce00bec95b07744e116345e33d8cbbe08cef896382cf907bf4b51a2cd51"}],
  "files": [{"role": "model", "name": "model.onnx", "download": "m"},
            {"role": "tokens", "name": "tokens.txt", "speechAsset": "t.txt", "size": 1,
             "sha256": "c71f0ce00bec95b07744e116345e33d8cbbe08cef896382cf907bf4b51a2cd51"}]}]})";

class VoicePackOfferTest : public test::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        paths.modelRoot = path("data/Pellucast/models").toStdString();
        paths.cacheRoot = path("cache/pellucast").toStdString();
        paths.speechAssets = path("speech").toStdString();
        fs::create_directories(paths.speechAssets);
        std::ofstream(paths.speechAssets / "t.txt") << "x";
        // Only its presence is checked before a download is offered.
        fs::create_directories(runtime().parent_path());
        std::ofstream(runtime()) << "x";
        packs = std::make_unique<VoicePackManager>(VoicePackCatalogue::parse(kCatalogue).value(), paths);
        services.voicePacks = packs.get();
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "voicePackOffer")
                delete w;
        packs.reset();
        WindowTest::TearDown();
    }
    static QDialog* offer() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "voicePackOffer" && w->isVisible())
                return static_cast<QDialog*>(w);
        return nullptr;
    }
    /// The state the picker's list shows beside the language.
    static QString entry(QComboBox* picker, const char* locale) {
        return picker->itemData(picker->findData(locale), ui::kSpeechStateRole).toString();
    }

    fs::path runtime() const { return paths.speechAssets / "sherpa-onnx-1.13.4" / "libsherpa-onnx-c-api.so"; }
    /// A de-DE/it-IT model folder as an install leaves it; `complete`: with its files.
    void installModel(const char* locale, bool complete) {
        const fs::path staging = paths.modelRoot / ".install-test";
        fs::create_directories(staging);
        std::ofstream(staging / "model.conf")
            << "pack = test\nfamily = sense_voice\nmodel = m.onnx\ntokens = t.txt\n";
        if (complete) {
            std::ofstream(staging / "m.onnx") << "m";
            std::ofstream(staging / "t.txt") << "t";
        }
        fs::rename(staging, paths.modelRoot / locale);
    }

    InstallPaths paths;
    std::unique_ptr<VoicePackManager> packs;
};

TEST_F(VoicePackOfferTest, ChoosingALanguageWithoutItsPackOffersItAndAFailedDownloadSaysWhy) {
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    QWidget* pane = window.paneWidget(SettingsPane::general);
    auto* picker = find<QComboBox>(pane, "speechLanguagePicker");
    EXPECT_EQ(entry(picker, "en-US"), "Offline Ready");
    EXPECT_EQ(entry(picker, "de-DE"), "Download Pending");
    EXPECT_EQ(entry(picker, "ja-JP"), "Not Supported");
    EXPECT_EQ(picker->itemText(picker->findData("de-DE")), "Deutsch") << "the closed picker names the language";

    // A language without a pack in the catalogue offers nothing.
    picker->activated(picker->findData("ja-JP"));
    EXPECT_EQ(offer(), nullptr);

    picker->activated(picker->findData("de-DE"));
    EXPECT_EQ(store->speechLocaleSetting(), "de-DE");
    QDialog* dialog = offer();
    ASSERT_NE(dialog, nullptr);
    const QStringList texts = visibleTexts(dialog);
    EXPECT_TRUE(texts.join('\n').contains("“Test pack” (2.5 MB to download)")) << texts.join('\n').toStdString();
    auto* license = find<QLabel>(dialog, "voicePackLicense");
    EXPECT_TRUE(license->text().contains("https://example.org/licence"));
    EXPECT_TRUE(license->text().contains("Test Licence"));
    auto* download = find<QPushButton>(dialog, "voicePackDownload");
    EXPECT_FALSE(download->isEnabled()) << "a licence that must be accepted comes first";
    find<QCheckBox>(dialog, "voicePackAccept")->setChecked(true);
    ASSERT_TRUE(download->isEnabled());

    auto* action = find<QPushButton>(pane, "speechPackAction");
    EXPECT_TRUE(action->isVisibleTo(pane));
    EXPECT_EQ(action->text(), "Download…");

    QSignalSpy finished(packs.get(), &VoicePackManager::installFinished);
    download->click();
    EXPECT_EQ(action->text(), "Cancel Download");
    EXPECT_EQ(offer(), nullptr);
    EXPECT_EQ(packs->status("it-IT").state, VoicePackManager::State::downloading) << "the pack serves both";
    EXPECT_EQ(entry(picker, "de-DE"), "Downloading 0 %");
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(finished.front().at(1).toString().isEmpty());
    EXPECT_TRUE(visibleTexts(pane).join('\n').contains("Download failed: ")) << "the reason shows under the picker";
    EXPECT_EQ(entry(picker, "de-DE"), "Download Pending");
    EXPECT_FALSE(fs::exists(paths.modelRoot / "de-DE"));
}

TEST_F(VoicePackOfferTest, APackInstalledFromOutsideIsPickedUpWhileTheWindowIsOpen) {
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    auto* picker = find<QComboBox>(window.paneWidget(SettingsPane::general), "speechLanguagePicker");
    ASSERT_EQ(entry(picker, "it-IT"), "Download Pending");

    // What `pellucast models install` does: a complete folder renamed into place.
    QSignalSpy changed(packs.get(), &VoicePackManager::changed);
    installModel("it-IT", true);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(entry(picker, "it-IT"), "Offline Ready");

    fs::remove_all(paths.modelRoot / "it-IT");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(entry(picker, "it-IT"), "Download Pending");
}

// Cancelling is the user's choice, not a failure: no "Download failed" under the picker.
TEST_F(VoicePackOfferTest, ACancelledDownloadIsNoFailure) {
    // A server that takes the connection and never answers keeps the download running.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::string catalogue = kCatalogue;
    catalogue.replace(catalogue.find("127.0.0.1:9"), 11, "127.0.0.1:" + std::to_string(silent.serverPort()));
    packs = std::make_unique<VoicePackManager>(VoicePackCatalogue::parse(catalogue).value(), paths);
    services.voicePacks = packs.get();
    store->setSpeechLocaleSetting("de-DE");
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    QWidget* pane = window.paneWidget(SettingsPane::general);
    QSignalSpy finished(packs.get(), &VoicePackManager::installFinished);
    packs->startInstall("de-DE", true);
    auto* action = find<QPushButton>(pane, "speechPackAction");
    ASSERT_EQ(action->text(), "Cancel Download");
    QTest::qWait(300);
    action->click();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.front().at(1).toString(), "");
    EXPECT_TRUE(finished.front().at(2).toBool()) << "reported as cancelled";
    EXPECT_FALSE(visibleTexts(pane).join('\n').contains("Download failed"))
        << visibleTexts(pane).join('\n').toStdString();
    EXPECT_EQ(action->text(), "Download…");
}

// A model that is installed but cannot be loaded is neither ready nor pending: the
// picker, the badge, the row's text and the indicator's advice all say why.
TEST_F(VoicePackOfferTest, AnInstalledModelThatCannotBeUsedSaysWhyEverywhere) {
    installModel("de-DE", false);
    packs = std::make_unique<VoicePackManager>(VoicePackCatalogue::parse(kCatalogue).value(), paths);
    services.voicePacks = packs.get();
    store->setSpeechLocaleSetting("de-DE");
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    QWidget* pane = window.paneWidget(SettingsPane::general);
    auto* picker = find<QComboBox>(pane, "speechLanguagePicker");
    EXPECT_EQ(packs->status("de-DE").state, VoicePackManager::State::unusable);
    EXPECT_EQ(entry(picker, "de-DE"), "Installed, Not Usable");
    EXPECT_TRUE(picker->itemData(picker->findData("de-DE"), Qt::ToolTipRole).toString().contains("m.onnx"));
    EXPECT_EQ(entry(picker, "it-IT"), "Download Pending");
    const QString texts = visibleTexts(pane).join('\n');
    EXPECT_TRUE(texts.contains("Installed, Not Usable")) << "the badge: " << texts.toStdString();
    EXPECT_TRUE(texts.contains("The installed speech model cannot be used: The speech model file"))
        << texts.toStdString();
    const QString advice = packs->missingPackWarning("de-DE");
    EXPECT_TRUE(advice.contains("installed but cannot be used")) << advice.toStdString();
    EXPECT_TRUE(advice.contains("m.onnx")) << advice.toStdString();

    // Without the speech runtime, even a complete folder cannot be used.
    fs::remove(runtime());
    installModel("it-IT", true);
    packs = std::make_unique<VoicePackManager>(VoicePackCatalogue::parse(kCatalogue).value(), paths);
    EXPECT_EQ(packs->status("it-IT").state, VoicePackManager::State::unusable);
    EXPECT_TRUE(packs->status("it-IT").problem.contains("sherpa-onnx runtime is not installed"));
}

// The indicator names the command that works as written, and does not send the user
// to get a pack whose download is already running.
TEST_F(VoicePackOfferTest, TheIndicatorsAdviceNamesTheWorkingCommand) {
    const QString advice = packs->missingPackWarning("de-DE");
    EXPECT_TRUE(advice.contains("“pellucast models install de-DE --accept-license”")) << advice.toStdString();
    packs->startInstall("de-DE", true);
    const QString during = packs->missingPackWarning("it-IT");
    EXPECT_FALSE(during.contains("get the voice pack")) << during.toStdString();
    EXPECT_TRUE(during.contains("is downloading")) << during.toStdString();
    QSignalSpy finished(packs.get(), &VoicePackManager::installFinished);
    packs->cancelInstall();
    ASSERT_TRUE(finished.wait(30000));
}

// Without the speech runtime no pack can be used: the offer says so instead of
// offering hundreds of megabytes.
TEST_F(VoicePackOfferTest, NoDownloadIsOfferedWithoutTheSpeechRuntime) {
    fs::remove(runtime());
    SettingsWindow window(services);
    window.present(SettingsPane::general);
    auto* picker = find<QComboBox>(window.paneWidget(SettingsPane::general), "speechLanguagePicker");
    picker->activated(picker->findData("de-DE"));
    QDialog* dialog = offer();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("voicePackDownload"), nullptr);
    auto* why = find<QLabel>(dialog, "voicePackRuntimeProblem");
    EXPECT_TRUE(why->text().contains("The sherpa-onnx runtime is not installed"))
        << why->text().toStdString();
}

// The installer's errors reach the user translated: every text is an interface key.
TEST(VoicePackTexts, InstallerErrorsAreInterfaceKeys) {
    for (const char* text : platform::voicepacks::installerTexts())
        EXPECT_TRUE(locCatalogue().contains(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace pellucast
