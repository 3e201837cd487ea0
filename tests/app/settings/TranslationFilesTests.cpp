// The shipped translation files against the key catalogue and the sources.
#include "settings/Loc.h"
#include "settings/LocCatalogue.h"
#include "settings/ResourcePaths.h"

#include "TestSupport.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace pellucast {
namespace {

const QString kSourceDir = QStringLiteral(PELLUCAST_SOURCE_DIR);

std::string s(const QString& q) {
    return q.toStdString();
}

// Every "%" of a template must start "%@" or "%%"; a plain text is shown as it stands,
// so it must not hold "%%" (it would show twice) nor "%@".
QString percentProblem(const QString& key, const QString& text) {
    if (key.contains(QStringLiteral("%@"))) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('%'))
                continue;
            if (i + 1 < text.size() && (text[i + 1] == QLatin1Char('@') || text[i + 1] == QLatin1Char('%'))) {
                ++i;
                continue;
            }
            return QStringLiteral("a lone %; write %% for a literal percent sign");
        }
        return {};
    }
    if (text.contains(QStringLiteral("%%")) || text.contains(QStringLiteral("%@")))
        return QStringLiteral("%% or %@ in a text that is never filled");
    return {};
}

TEST(TranslationFiles, EveryLanguageHasEveryKeyWithMatchingPlaceholders) {
    const QSet<QString> catalogue(locCatalogue().begin(), locCatalogue().end());
    for (const QString& key : locCatalogue())
        EXPECT_EQ(percentProblem(key, key), "") << s(key);

    for (const Loc::Lang& lang : Loc::languages()) {
        if (lang.code == QStringLiteral("en"))
            continue;
        SCOPED_TRACE(s(lang.code));
        const QByteArray bytes = test::readFile(kSourceDir + "/resources/lang/" + lang.code + ".json");
        ASSERT_FALSE(bytes.isEmpty()) << "missing file";
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << s(error.errorString());
        ASSERT_TRUE(doc.isObject());
        const QJsonObject table = doc.object();

        for (const QString& key : locCatalogue()) {
            if (!table.contains(key)) {
                ADD_FAILURE() << "missing key: " << s(key);
                continue;
            }
            const QJsonValue value = table.value(key);
            ASSERT_TRUE(value.isString()) << s(key);
            const QString text = value.toString();
            EXPECT_FALSE(text.trimmed().isEmpty()) << s(key);
            EXPECT_EQ(text.count(QStringLiteral("%@")), key.count(QStringLiteral("%@")))
                << s(key) << " -> " << s(text);
            EXPECT_EQ(percentProblem(key, text), "") << s(key) << " -> " << s(text);
        }
        for (const QString& key : table.keys())
            EXPECT_TRUE(catalogue.contains(key))
                << "key not in the catalogue (stale or misspelt): " << s(key);
    }
}

// Literal keys handed to the lookup anywhere in the application must be catalogued,
// or they would show in English in every language. A long key is often written as
// several adjacent pieces that the compiler joins; the key is their concatenation.
TEST(TranslationFiles, EveryLiteralLookedUpInTheSourcesIsCatalogued) {
    const QSet<QString> catalogue(locCatalogue().begin(), locCatalogue().end());
    const QString piece = QStringLiteral(R"re((?:u8)?"(?:[^"\\]|\\.)*")re");
    const QRegularExpression call(
        QStringLiteral(R"re(Loc::lookup\(\s*(?:QStringLiteral\(\s*)?((?:%1\s*)+)(?:\)\s*)?\))re").arg(piece));
    const QRegularExpression pieces(QStringLiteral(R"re((?:u8)?"((?:[^"\\]|\\.)*)")re"));
    int found = 0;
    int joined = 0;
    QDirIterator it(kSourceDir + "/app", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString text = QString::fromUtf8(test::readFile(file));
        for (auto m = call.globalMatch(text); m.hasNext();) {
            QString key;
            int count = 0;
            for (auto p = pieces.globalMatch(m.next().captured(1)); p.hasNext(); ++count)
                key += p.next().captured(1);
            key.replace(QStringLiteral("\\\""), QStringLiteral("\""))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            ++found;
            joined += count > 1;
            EXPECT_TRUE(catalogue.contains(key)) << s(file) << ": " << s(key);
        }
    }
    EXPECT_GT(found, 0) << "the pattern no longer finds any lookup";
    EXPECT_GT(joined, 0) << "the pattern no longer joins keys written in pieces";
}

class ShippedTranslations : public test::IsolatedSettings {
  protected:
    void SetUp() override {
        IsolatedSettings::SetUp();
        unsetenv("PELLUCAST_RESOURCE_DIR"); // use the copy next to the build tree's binaries
    }
    void TearDown() override {
        Loc::choose(QStringLiteral("auto"));
        IsolatedSettings::TearDown();
    }
};

TEST_F(ShippedTranslations, AreFoundNextToTheProgramAndLoad) {
    const QString dir = resourceDirectory();
    ASSERT_FALSE(dir.isEmpty());
    for (const Loc::Lang& lang : Loc::languages()) {
        if (lang.code == QStringLiteral("en"))
            continue;
        EXPECT_FALSE(Loc::translationFilePath(lang.code).isEmpty()) << s(lang.code);
        Loc::choose(lang.code);
        EXPECT_EQ(Loc::code(), lang.code);
        EXPECT_NE(Loc::lookup("Speak"), "Speak") << s(lang.code);
        // Reverse translation of a store warning produced in English.
        EXPECT_EQ(Loc::reverse("Corpus v3 · Updated 2025-01-02 10:00"),
                  Loc::fill(Loc::lookup("Corpus v%@ · Updated %@"), "3", "2025-01-02 10:00"));
        EXPECT_EQ(Loc::reverse("Invalid JSON in negative_corpus.json; kept previous "
                               "rules；Invalid JSON in positive_corpus.json; kept previous rules"),
                  Loc::lookup("Invalid JSON in negative_corpus.json; kept previous "
                              "rules；Invalid JSON in positive_corpus.json; kept previous rules"));
        // A rule file refused for its size, alone and joined with the other file's warning.
        const QString tooLarge = Loc::fill(Loc::lookup("%@ is larger than %@ MB; kept previous rules"),
                                           "negative_corpus.json", "8");
        EXPECT_NE(tooLarge, "negative_corpus.json is larger than 8 MB; kept previous rules");
        EXPECT_EQ(Loc::reverse("negative_corpus.json is larger than 8 MB; kept previous rules"), tooLarge);
        EXPECT_EQ(
            Loc::reverse("negative_corpus.json is larger than 8 MB; kept previous rules；Invalid JSON in "
                         "positive_corpus.json; kept previous rules"),
            tooLarge + QChar(0xFF1B) +
                Loc::lookup("Invalid JSON in positive_corpus.json; kept previous rules"));
    }
}

TEST_F(ShippedTranslations, TheEnvironmentOverridesTheResourceFolder) {
    setenv("PELLUCAST_RESOURCE_DIR", path("elsewhere").toLocal8Bit().constData(), 1);
    EXPECT_EQ(resourceDirectory(), path("elsewhere"));
    EXPECT_EQ(Loc::translationFilePath("de"), "");
    Loc::choose("de");
    EXPECT_EQ(Loc::code(), "de");
    EXPECT_EQ(Loc::lookup("Speak"), "Speak");
}

} // namespace
} // namespace pellucast
