#include "settings/Loc.h"

#include "TestSupport.h"

#include <QSignalSpy>

#include <thread>

namespace pellucast {
namespace {

using test::writeFile;

class LocTest : public test::IsolatedSettings {
  protected:
    void SetUp() override {
        IsolatedSettings::SetUp();
        Loc::load(); // back to English with an empty table
    }
    void TearDown() override {
        UserDefaults::standard().remove(Loc::kSettingKey);
        Loc::load();
        IsolatedSettings::TearDown();
    }
};

TEST(LocResolve, SettingAndPreferredLanguages) {
    struct Case {
        const char* setting;
        QStringList preferred;
        const char* expected;
    } cases[] = {
        {"auto", {"zh-Hant-TW"}, "zh-Hant"},
        {"auto", {"zh-HK"}, "zh-Hant"},
        {"auto", {"zh-MO"}, "zh-Hant"},
        {"auto", {"zh-Hans-CN"}, "zh-Hans"},
        {"auto", {"zh"}, "zh-Hans"},
        {"auto", {"pt-PT"}, "pt-BR"},
        {"auto", {"en-GB"}, "en"},
        {"auto", {"fr-CA"}, "fr"},
        {"auto", {"nl-NL", "de-DE"}, "de"},
        {"auto", {"nl"}, "en"},
        {"auto", {}, "en"},
        {"auto", {"C"}, "en"},
        {"fr", {"ja-JP"}, "fr"},
        {"pt-BR", {"de"}, "pt-BR"},
        {"xx", {"ja-JP"}, "ja"},
        {"", {"ko-KR"}, "ko"},
        {"FR", {}, "en"}, // codes are exact
    };
    for (const Case& c : cases)
        EXPECT_EQ(Loc::resolve(c.setting, c.preferred), c.expected)
            << c.setting << " / " << c.preferred.join(',').toStdString();
}

TEST(LocFill, Placeholders) {
    EXPECT_EQ(Loc::fill("%@ lines · +%@ new", 120, 7), "120 lines · +7 new");
    EXPECT_EQ(Loc::fill("%@ %@", "a"), "a ");
    EXPECT_EQ(Loc::fill("100%% done", QStringList{}), "100% done");
    EXPECT_EQ(Loc::fill("%@", QStringList{"x", "extra"}), "x");
    EXPECT_EQ(Loc::fill("no placeholder", QStringList{"x"}), "no placeholder");
    // An argument's own "%%" is not protected: the whole result is unescaped once.
    EXPECT_EQ(Loc::fill("%@%%", QStringList{"50"}), "50%");
    EXPECT_EQ(Loc::fill("v%@ at %@", std::string("3"), QStringLiteral("noon")), "v3 at noon");
    EXPECT_EQ(Loc::fill("%@", -12LL), "-12");
}

TEST_F(LocTest, EnglishIsTheKeyItself) {
    EXPECT_EQ(Loc::code(), "en");
    EXPECT_EQ(Loc::lookup("Speak"), "Speak");
    EXPECT_EQ(Loc::reverse("Corpus v3 · Updated 2025-01-02 10:00"), "Corpus v3 · Updated 2025-01-02 10:00");
}

TEST_F(LocTest, LoadsTheTableOfTheResolvedLanguageAndReverses) {
    writeFile(langPath("de"), R"({
        "Speak": "Sprechen",
        "Corpus v%@ · Updated %@": "Korpus v%@ · Aktualisiert %@",
        "%@ lines": "%@ Zeilen",
        "%@ lines · +%@ new": "%@ Zeilen · +%@ neu",
        "Invalid JSON in negative_corpus.json; kept previous rules": "Ungültiges JSON"
    })");
    setPreferredLanguagesOverride(QStringList{"nl-NL", "de-AT"});
    Loc::load();
    EXPECT_EQ(Loc::code(), "de");
    EXPECT_EQ(Loc::lookup("Speak"), "Sprechen");
    EXPECT_EQ(Loc::lookup("Transcribing"), "Transcribing");
    EXPECT_EQ(Loc::reverse("Corpus v3 · Updated 2025-01-02 10:00"),
              "Korpus v3 · Aktualisiert 2025-01-02 10:00");
    EXPECT_EQ(Loc::reverse("Invalid JSON in negative_corpus.json; kept previous rules"), "Ungültiges JSON");
    // The more specific pattern wins over "%@ lines", which would also match.
    EXPECT_EQ(Loc::reverse("120 lines · +7 new"), "120 Zeilen · +7 neu");
    EXPECT_EQ(Loc::reverse("12 lines"), "12 Zeilen");
    EXPECT_EQ(Loc::reverse("a line\nbreak lines"), "a line\nbreak Zeilen");
    EXPECT_EQ(Loc::reverse("nothing known"), "nothing known");
}

TEST_F(LocTest, ABrokenTableKeepsEnglishButTheCode) {
    const QByteArray broken[] = {"{ not json", "[\"Speak\"]", R"({"Speak": "Sprechen", "Transcribing": 3})"};
    for (const QByteArray& bytes : broken) {
        writeFile(langPath("fr"), bytes);
        UserDefaults::standard().setString(Loc::kSettingKey, "fr");
        Loc::load();
        EXPECT_EQ(Loc::code(), "fr") << bytes.constData();
        EXPECT_EQ(Loc::lookup("Speak"), "Speak") << bytes.constData();
    }
    QFile::remove(langPath("fr"));
    Loc::load();
    EXPECT_EQ(Loc::code(), "fr");
    EXPECT_EQ(Loc::lookup("Speak"), "Speak");
}

TEST_F(LocTest, ChooseStoresAnnouncesAndAlwaysBumpsTheRevision) {
    writeFile(langPath("ja"), R"({"Speak": "話してください"})");
    QSignalSpy changed(&LocState::shared(), &LocState::languageChanged);
    const int before = LocState::shared().revision();

    Loc::choose("ja");
    EXPECT_EQ(Loc::code(), "ja");
    EXPECT_EQ(Loc::lookup("Speak"), "話してください");
    EXPECT_EQ(UserDefaults::standard().string(Loc::kSettingKey), "ja");
    EXPECT_EQ(UserDefaults::standard().stringList(Loc::kPreferredLanguagesKey), QStringList{"ja"});

    Loc::choose("ja"); // the same language again still counts
    EXPECT_EQ(LocState::shared().revision(), before + 2);
    EXPECT_EQ(changed.count(), 2);

    Loc::choose("auto");
    EXPECT_EQ(Loc::code(), "en");
    EXPECT_FALSE(UserDefaults::standard().contains(Loc::kPreferredLanguagesKey));
    EXPECT_EQ(UserDefaults::standard().string(Loc::kSettingKey), "auto");
}

TEST_F(LocTest, RefreshIfAutoAnnouncesOnlyARealChange) {
    QSignalSpy changed(&LocState::shared(), &LocState::languageChanged);
    const int before = LocState::shared().revision();

    setPreferredLanguagesOverride(QStringList{"en-GB"});
    Loc::refreshIfAuto(); // still English
    EXPECT_EQ(changed.count(), 0);

    setPreferredLanguagesOverride(QStringList{"it-IT"});
    Loc::refreshIfAuto();
    EXPECT_EQ(Loc::code(), "it");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(LocState::shared().revision(), before + 1);

    // An explicit choice is not overridden by the system.
    Loc::choose("ko");
    setPreferredLanguagesOverride(QStringList{"es-ES"});
    Loc::refreshIfAuto();
    EXPECT_EQ(Loc::code(), "ko");
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(LocTest, AStoredUnknownCodeFollowsTheSystem) {
    UserDefaults::standard().setString(Loc::kSettingKey, "xx");
    setPreferredLanguagesOverride(QStringList{"es-MX"});
    Loc::load();
    EXPECT_EQ(Loc::code(), "es");
    Loc::refreshIfAuto(); // "xx" is not "auto": nothing happens
    EXPECT_EQ(Loc::code(), "es");
}

TEST_F(LocTest, RevisionChangesOnTheMainThreadWhenChosenElsewhere) {
    const int before = LocState::shared().revision();
    std::thread worker([] { Loc::choose("de"); });
    worker.join();
    EXPECT_EQ(LocState::shared().revision(), before); // queued, not yet run
    QCoreApplication::processEvents();
    EXPECT_EQ(LocState::shared().revision(), before + 1);
}

} // namespace
} // namespace pellucast
