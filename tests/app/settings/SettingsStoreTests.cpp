#include "settings/ActiveProfile.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include "TestSupport.h"

#include <QApplication>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

namespace pellucast {
namespace {

TEST(SpeechLocaleOption, IdentifiersNamesAndProfiles) {
    ASSERT_EQ(SpeechLocaleOption::allCases().size(), 14u);
    const char* ids[] = {"en-US", "en-GB", "zh-CN", "zh-TW", "zh-HK", "ja-JP", "ko-KR",
                         "es-ES", "es-MX", "fr-FR", "fr-CA", "de-DE", "it-IT", "pt-BR"};
    const char* profiles[] = {"en", "en", "zh-CN", "zh-TW", "zh-HK", "ja", "ko",
                              "es", "es", "fr",    "fr",    "de",    "it", "pt"};
    for (std::size_t i = 0; i < 14; ++i) {
        const SpeechLocaleOption o = SpeechLocaleOption::allCases()[i];
        EXPECT_EQ(o.id(), ids[i]);
        EXPECT_EQ(SpeechLocaleOption::fromRawValue(ids[i]), o);
        EXPECT_EQ(o.profile().rawValue(), profiles[i]) << ids[i];
    }
    EXPECT_EQ(SpeechLocaleOption(SpeechLocaleOption::zhHK).displayName(), "繁體中文（粵語）");
    EXPECT_EQ(SpeechLocaleOption(SpeechLocaleOption::ptBR).displayName(), "Português (Brasil)");
    EXPECT_EQ(SpeechLocaleOption::fromRawValue("fr-ca"), std::nullopt);
}

TEST(SpeechLocaleOption, Parse) {
    using O = SpeechLocaleOption;
    struct Case {
        const char* in;
        std::optional<O> out;
    } cases[] = {
        {"fr_CA", O::frCA},      {"fr-CA", O::frCA},     {"fr_ca", O::frCA},      {"es-419", O::esMX},
        {"es-US", O::esMX},      {"es-AR", O::esES},     {"es", O::esES},         {"yue-Hant-HK", O::zhHK},
        {"zh-Hant-TW", O::zhTW}, {"zh-Hant", O::zhTW},   {"zh-Hans-CN", O::zhCN}, {"zh_HK", O::zhHK},
        {"pt-PT", O::ptBR},      {"EN-gb", O::enGB},     {"english", O::enUS},    {"en", O::enUS},
        {"de-CH", O::deDE},      {"it", O::itIT},        {"ja", O::jaJP},         {"ko_KR", O::koKR},
        {"nl-NL", std::nullopt}, {"auto", std::nullopt}, {"", std::nullopt},      {"C", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(O::parse(c.in), c.out) << c.in;
}

// A store on its own settings file, with the preferred languages and the profile
// switches of the test.
class SettingsStoreTest : public test::IsolatedSettings {
  protected:
    void SetUp() override {
        IsolatedSettings::SetUp();
        defaults = std::make_unique<UserDefaults>(path("settings.json"));
    }

    std::unique_ptr<SettingsStore> makeStore() {
        SettingsStore::Environment env;
        env.defaults = defaults.get();
        env.preferredLanguages = [this] { return preferred; };
        env.switchCorpusProfile = [this](SpeechLanguageProfile p) { switches.push_back(p); };
        return std::make_unique<SettingsStore>(env);
    }

    void store(const char* json) {
        test::writeFile(path("settings.json"), json), defaults->open(path("settings.json"));
    }

    nlohmann::json fileContents() const {
        return nlohmann::json::parse(test::readFile(path("settings.json")).toStdString());
    }

    std::unique_ptr<UserDefaults> defaults;
    QStringList preferred{"en-US"};
    std::vector<SpeechLanguageProfile> switches;
};

TEST_F(SettingsStoreTest, FreshInstallationDefaults) {
    auto s = makeStore();
    EXPECT_EQ(s->shortcut(), (VoiceShortcut{{58}, std::nullopt}));
    EXPECT_EQ(s->appearanceMode(), AppAppearanceMode::system);
    EXPECT_TRUE(s->enableDoubleTapHandsFree());
    EXPECT_EQ(s->speechLocaleSetting(), "auto");
    EXPECT_FALSE(s->hasCompletedOnboarding());
    EXPECT_TRUE(s->enableSpeechCleaning());
    EXPECT_EQ(s->optimizationWindow(), OptimizationWindow::sinceLastOptimize);
    EXPECT_TRUE(s->autoPaste());
    EXPECT_TRUE(s->spaceBetweenDictations());
    EXPECT_TRUE(s->showOverlayHUD());
    EXPECT_FALSE(s->isRecordingShortcut());
    EXPECT_FALSE(s->pendingCustomShortcutFocus());
    EXPECT_EQ(s->speechAssetState(), SpeechAssetState::checking);
    // Loading writes nothing and switches nothing.
    EXPECT_FALSE(QFile::exists(path("settings.json")));
    EXPECT_TRUE(switches.empty());
}

TEST_F(SettingsStoreTest, ShortcutLoadingAndTheLegacyTriggerKey) {
    struct Case {
        const char* json;
        VoiceShortcut expected;
    } cases[] = {
        {R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[59,58]}"})", {{59, 58}, std::nullopt}},
        {R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[58],\"keyCode\":49}", "pl.triggerKey": "fnKey"})",
         {{58}, 49}},
        {R"({"pl.voiceShortcut": "{\"modifierKeyCodes\":[]}", "pl.triggerKey": "rightCommand"})",
         {{54}, std::nullopt}},
        {R"({"pl.voiceShortcut": "{\"keyCode\":49}", "pl.triggerKey": "rightOption"})", {{61}, std::nullopt}},
        {R"({"pl.voiceShortcut": "garbage", "pl.triggerKey": "fnKey"})", {{63}, std::nullopt}},
        {R"({"pl.triggerKey": "leftOption"})", {{58}, std::nullopt}},
        {R"({"pl.triggerKey": "RightOption"})", {{58}, std::nullopt}},
        {R"({"pl.triggerKey": true})", {{58}, std::nullopt}},
        {R"({"pl.voiceShortcut": {"modifierKeyCodes":[61]}})", {{58}, std::nullopt}}, // not data
    };
    for (const Case& c : cases) {
        store(c.json);
        EXPECT_EQ(makeStore()->shortcut(), c.expected) << c.json;
    }
    // The migrated shortcut is not written back.
    store(R"({"pl.triggerKey": "rightOption"})");
    makeStore();
    EXPECT_FALSE(fileContents().contains("pl.voiceShortcut"));
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongTypeOrUnknownCasesReadAsDefaults) {
    store(R"({"pl.appearance": "Dark", "pl.enableSpeechCleaning": "false", "pl.autoPaste": 0,
              "pl.optimizationWindow": "last7Days", "pl.hasCompletedOnboarding": "true",
              "pl.showOverlayHUD": false, "pl.enableDoubleTapHandsFree": false})");
    auto s = makeStore();
    EXPECT_EQ(s->appearanceMode(), AppAppearanceMode::system);
    EXPECT_TRUE(s->enableSpeechCleaning());
    EXPECT_TRUE(s->autoPaste());
    EXPECT_EQ(s->optimizationWindow(), OptimizationWindow::sinceLastOptimize);
    EXPECT_FALSE(s->hasCompletedOnboarding());
    EXPECT_FALSE(s->showOverlayHUD());
    EXPECT_FALSE(s->enableDoubleTapHandsFree());

    store(R"({"pl.appearance": "dark", "pl.optimizationWindow": "last180Days"})");
    s = makeStore();
    EXPECT_EQ(s->appearanceMode(), AppAppearanceMode::dark);
    EXPECT_EQ(s->optimizationWindow(), OptimizationWindow::last180Days);
}

TEST_F(SettingsStoreTest, ModelIdleReleaseRoundTripAndValidation) {
    struct Case {
        const char* stored; // the file's JSON value; null: absent
        ModelIdleRelease expected;
        std::optional<int> minutes; // none: never released
    } cases[] = {
        {nullptr, ModelIdleRelease::after15Minutes, 15},
        {R"("5")", ModelIdleRelease::after5Minutes, 5},
        {R"("30")", ModelIdleRelease::after30Minutes, 30},
        {R"("60")", ModelIdleRelease::after60Minutes, 60},
        {R"("never")", ModelIdleRelease::never, std::nullopt},
        {"5", ModelIdleRelease::after15Minutes, 15},       // a number, not the stored string
        {R"("10")", ModelIdleRelease::after15Minutes, 15}, // not one of the choices
        {R"("Never")", ModelIdleRelease::after15Minutes, 15},
        {R"("")", ModelIdleRelease::after15Minutes, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        store(c.stored ? (std::string(R"({"pl.modelIdleRelease": )") + c.stored + "}").c_str() : "{}");
        auto s = makeStore();
        EXPECT_EQ(s->modelIdleRelease(), c.expected);
        const auto delay = s->modelIdleRelease().delay();
        EXPECT_EQ(delay ? std::optional<int>(int(delay->count())) : std::nullopt, c.minutes);
    }

    // Every choice is written in its raw form, announced, and read back by a new store.
    for (ModelIdleRelease r : ModelIdleRelease::allCases()) {
        store("{}");
        auto s = makeStore();
        QSignalSpy changed(s.get(), &SettingsStore::modelIdleReleaseChanged);
        s->setModelIdleRelease(r);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].value<ModelIdleRelease>(), r);
        EXPECT_EQ(fileContents()["pl.modelIdleRelease"], std::string(r.rawValue()));
        defaults->open(path("settings.json"));
        EXPECT_EQ(makeStore()->modelIdleRelease(), r);
    }

    // Another program's change reaches a running store through reload().
    store("{}");
    auto s = makeStore();
    QSignalSpy changed(s.get(), &SettingsStore::modelIdleReleaseChanged);
    store(R"({"pl.modelIdleRelease": "never"})");
    s->reload();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(s->modelIdleRelease(), ModelIdleRelease::never);
    s->reload();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SettingsStoreTest, StoredLocaleLoadsInCanonicalForm) {
    struct Case {
        const char* stored;
        const char* loaded;
    } cases[] = {{"fr_CA", "fr-CA"}, {"es-419", "es-MX"}, {"es-AR", "es-ES"}, {"nl-NL", "auto"},
                 {"auto", "auto"},   {"ja-JP", "ja-JP"},  {"", "auto"}};
    for (const Case& c : cases) {
        store(("{\"pl.locale\": \"" + std::string(c.stored) + "\"}").c_str());
        EXPECT_EQ(makeStore()->speechLocaleSetting(), c.loaded) << c.stored;
    }
    EXPECT_EQ(fileContents()["pl.locale"], ""); // not written back
}

TEST_F(SettingsStoreTest, LocaleOptionResolution) {
    auto s = makeStore();
    preferred = {"nl-NL", "de-CH"};
    EXPECT_EQ(s->localeOption(), SpeechLocaleOption::deDE);
    preferred = {"nl-NL", "sv"};
    EXPECT_EQ(s->localeOption(), SpeechLocaleOption::enUS);
    preferred = {};
    EXPECT_EQ(s->localeOption(), SpeechLocaleOption::enUS);

    preferred = {"de-CH"};
    s->setSpeechLocaleSetting("ja-JP");
    EXPECT_EQ(s->localeOption(), SpeechLocaleOption::jaJP);
    EXPECT_EQ(s->systemLocaleOption(), SpeechLocaleOption::deDE);
    s->setSpeechLocaleSetting("klingon"); // an explicit value that does not parse acts like "auto"
    EXPECT_EQ(s->localeOption(), SpeechLocaleOption::deDE);
    EXPECT_EQ(fileContents()["pl.locale"], "klingon");
}

// The application and every command resolve the corpus profile with this one function.
TEST_F(SettingsStoreTest, TheActiveProfileIsTheProfileOfTheResolvedLocale) {
    struct Case {
        const char* stored; ///< none when absent
        QStringList languages;
        SpeechLanguageProfile profile;
    } cases[] = {
        {nullptr, {"de-DE"}, SpeechLanguageProfile::de},
        {"auto", {"nl-NL", "pt-PT"}, SpeechLanguageProfile::pt},
        {"auto", {}, SpeechLanguageProfile::en},
        {"ja_JP", {"de-DE"}, SpeechLanguageProfile::ja},
        {"klingon", {"zh-Hant-TW"}, SpeechLanguageProfile::zhTW},
    };
    for (const Case& c : cases) {
        store(c.stored
                  ? ("{\"pl.locale\": \"" + std::string(c.stored) + "\", \"pl.uiLanguage\": \"fr\"}").c_str()
                  : "{\"pl.uiLanguage\": \"fr\", \"pl.preferredLanguages\": [\"fr\"]}");
        preferred = c.languages;
        auto s = makeStore();
        EXPECT_EQ(resolveActiveProfile(s->defaults(), c.languages), c.profile) << (c.stored ? c.stored : "-");
        EXPECT_EQ(s->localeOption().profile(), c.profile);
    }
}

TEST_F(SettingsStoreTest, AssigningTheSpeechLocaleSwitchesTheProfileAndNotifiesEveryTime) {
    auto s = makeStore();
    QSignalSpy notified(s.get(), &SettingsStore::speechLocaleChanged);
    // The profile is switched before the notification goes out.
    QObject::connect(s.get(), &SettingsStore::speechLocaleChanged,
                     [this](SpeechLocaleOption) { EXPECT_FALSE(switches.empty()); });

    s->setSpeechLocaleSetting("fr-CA");
    s->setSpeechLocaleSetting("fr-CA");
    ASSERT_EQ(notified.count(), 2);
    EXPECT_EQ(notified[1][0].value<SpeechLocaleOption>(), SpeechLocaleOption::frCA);
    EXPECT_EQ(switches,
              (std::vector<SpeechLanguageProfile>{SpeechLanguageProfile::fr, SpeechLanguageProfile::fr}));
    EXPECT_EQ(fileContents()["pl.locale"], "fr-CA");

    preferred = {"zh-HK"};
    s->setSpeechLocaleSetting("auto");
    EXPECT_EQ(switches.back(), SpeechLanguageProfile::zhHK);
    EXPECT_EQ(notified.last()[0].value<SpeechLocaleOption>(), SpeechLocaleOption::zhHK);
}

TEST_F(SettingsStoreTest, RefreshAutoLocaleActsOnlyForAuto) {
    auto s = makeStore();
    QSignalSpy notified(s.get(), &SettingsStore::speechLocaleChanged);
    preferred = {"ko-KR"};
    s->refreshAutoLocaleIfNeeded();
    ASSERT_EQ(notified.count(), 1);
    EXPECT_EQ(notified[0][0].value<SpeechLocaleOption>(), SpeechLocaleOption::koKR);
    EXPECT_EQ(switches, std::vector<SpeechLanguageProfile>{SpeechLanguageProfile::ko});
    EXPECT_FALSE(QFile::exists(path("settings.json"))); // nothing written

    s->setSpeechLocaleSetting("ja-JP");
    switches.clear();
    notified.clear();
    preferred = {"it-IT"};
    s->refreshAutoLocaleIfNeeded();
    EXPECT_EQ(notified.count(), 0);
    EXPECT_TRUE(switches.empty());
}

TEST_F(SettingsStoreTest, AssignmentsWriteTypedValuesAndNotify) {
    auto s = makeStore();
    QSignalSpy shortcut(s.get(), &SettingsStore::shortcutChanged);
    QSignalSpy window(s.get(), &SettingsStore::optimizationWindowChanged);

    s->setShortcut({{58}, 49});
    s->setShortcut({{58}, 49});
    s->setEnableSpeechCleaning(false);
    s->setAutoPaste(false);
    s->setShowOverlayHUD(true);
    s->setHasCompletedOnboarding(true);
    s->setEnableDoubleTapHandsFree(false);
    s->setOptimizationWindow(OptimizationWindow::allRecent);
    s->setAppearanceMode(AppAppearanceMode::light);
    s->setIsRecordingShortcut(true);
    s->setSpeechAssetState(SpeechAssetState::ready);

    EXPECT_EQ(shortcut.count(), 2);
    EXPECT_EQ(shortcut[0][0].value<VoiceShortcut>(), (VoiceShortcut{{58}, 49}));
    EXPECT_EQ(window.count(), 1);

    const nlohmann::json f = fileContents();
    EXPECT_EQ(f["pl.voiceShortcut"], R"({"keyCode":49,"modifierKeyCodes":[58]})");
    EXPECT_EQ(f["pl.enableSpeechCleaning"], false);
    EXPECT_EQ(f["pl.autoPaste"], false);
    EXPECT_EQ(f["pl.showOverlayHUD"], true);
    EXPECT_EQ(f["pl.hasCompletedOnboarding"], true);
    EXPECT_EQ(f["pl.enableDoubleTapHandsFree"], false);
    EXPECT_EQ(f["pl.optimizationWindow"], "allRecent");
    EXPECT_EQ(f["pl.appearance"], "light");
    EXPECT_FALSE(f.contains("isRecordingShortcut"));
    EXPECT_EQ(f.size(), 8u);

    // A new store reads back what the old one wrote.
    defaults->open(path("settings.json"));
    auto again = makeStore();
    EXPECT_EQ(again->shortcut(), (VoiceShortcut{{58}, 49}));
    EXPECT_FALSE(again->autoPaste());
    EXPECT_EQ(again->optimizationWindow(), OptimizationWindow::allRecent);
    EXPECT_EQ(again->appearanceMode(), AppAppearanceMode::light);
    EXPECT_FALSE(again->isRecordingShortcut());
    EXPECT_EQ(again->speechAssetState(), SpeechAssetState::checking);
    AppAppearanceMode(AppAppearanceMode::system).apply();
}

} // namespace
} // namespace pellucast
