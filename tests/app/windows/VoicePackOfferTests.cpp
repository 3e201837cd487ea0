// The voice packs in the settings window: the state of each speech language in the
// picker, the offer (size, licence, acceptance) when a language without its pack is
// chosen, a failed download reported under the picker with nothing installed, and a
// pack installed from outside picked up while the window is open.
#include "WindowTestSupport.h"

#include "dictation/VoicePackManager.h"
#include "windows/Controls.h"
#include "windows/SettingsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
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
    const fs::path staging = paths.modelRoot / ".install-test";
    fs::create_directories(staging);
    std::ofstream(staging / "model.conf") << "pack = test\nfamily = sense_voice\nmodel = m.onnx\ntokens = t.txt\n";
    QSignalSpy changed(packs.get(), &VoicePackManager::changed);
    fs::rename(staging, paths.modelRoot / "it-IT");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(entry(picker, "it-IT"), "Offline Ready");

    fs::remove_all(paths.modelRoot / "it-IT");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(entry(picker, "it-IT"), "Download Pending");
}

} // namespace
} // namespace pellucast
