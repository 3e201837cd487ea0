#include "settings/AppAppearanceMode.h"
#include "settings/UserDefaults.h"

#include "TestSupport.h"

#include <QApplication>
#include <QStyle>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pellucast {
namespace {

using test::readFile;
using test::writeFile;

class UserDefaultsTest : public test::IsolatedSettings {
  protected:
    QString file() const { return path("cfg/Pellucast/settings.json"); }
};

TEST_F(UserDefaultsTest, DefaultPathFollowsXdgConfigHome) {
    const QByteArray home = qgetenv("HOME");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(UserDefaults::defaultPath(), "/tmp/xdg-test/Pellucast/settings.json");
    setenv("XDG_CONFIG_HOME", "relative/path", 1); // ignored, as the XDG rules say
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserDefaults::defaultPath(), "/home/someone/.config/Pellucast/settings.json");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(UserDefaults::defaultPath(), "");
    UserDefaults nowhere(UserDefaults::defaultPath());
    EXPECT_FALSE(nowhere.setBool("pl.autoPaste", true));
    EXPECT_FALSE(nowhere.lastError().isEmpty());
    qputenv("HOME", home);
}

TEST_F(UserDefaultsTest, TypedValuesAndWrongTypesReadingAsAbsent) {
    UserDefaults d(file());
    EXPECT_TRUE(d.setBool("b", false));
    EXPECT_TRUE(d.setString("s", "dark/ü"));
    EXPECT_TRUE(d.setData("d", R"({"modifierKeyCodes":[58]})"));
    EXPECT_TRUE(d.setStringList("l", {"ja"}));

    UserDefaults r(file());
    EXPECT_EQ(r.boolValue("b"), false);
    EXPECT_EQ(r.string("s"), "dark/ü");
    EXPECT_EQ(r.data("d"), QByteArray(R"({"modifierKeyCodes":[58]})"));
    EXPECT_EQ(r.stringList("l"), QStringList{"ja"});
    EXPECT_EQ(r.boolValue("s"), std::nullopt);
    EXPECT_EQ(r.string("b"), std::nullopt);
    EXPECT_EQ(r.stringList("s"), std::nullopt);
    EXPECT_EQ(r.boolValue("missing"), std::nullopt);
    EXPECT_EQ(r.keys(), (QStringList{"b", "d", "l", "s"}));
    EXPECT_EQ(r.jsonText("b"), "false");

    // The file is pretty, sorted, with "/" and UTF-8 unescaped.
    const QByteArray text = readFile(file());
    EXPECT_TRUE(text.contains("\"s\": \"dark/ü\"")) << text.constData();
    EXPECT_LT(text.indexOf("\"b\""), text.indexOf("\"s\""));

    EXPECT_FALSE(d.setData("bin", QByteArray("\xff\xfe", 2)));
    EXPECT_FALSE(d.lastError().isEmpty());
    EXPECT_TRUE(d.remove("l"));
    EXPECT_FALSE(UserDefaults(file()).contains("l"));
}

TEST_F(UserDefaultsTest, KeysWrittenByAnotherProcessSurviveAWrite) {
    UserDefaults app(file());
    app.setBool("pl.autoPaste", true);
    UserDefaults cli(file());
    cli.setString("pl.locale", "de-DE");
    app.setBool("pl.showOverlayHUD", false);
    UserDefaults r(file());
    EXPECT_EQ(r.string("pl.locale"), "de-DE");
    EXPECT_EQ(r.boolValue("pl.autoPaste"), true);
    EXPECT_EQ(r.boolValue("pl.showOverlayHUD"), false);
}

TEST_F(UserDefaultsTest, ACorruptFileReadsEmptyAndIsKeptAsideOnTheNextWrite) {
    // Nesting far deeper than any settings file has would overflow the stack when walked.
    const QByteArray deep = "{\"pl.x\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + "}";
    const QByteArray corrupt[] = {"{\"pl.autoPaste\": fal", "[1, 2]", "\"text\"", deep};
    for (const QByteArray& bytes : corrupt) {
        writeFile(file(), bytes);
        UserDefaults d(file());
        EXPECT_TRUE(d.loadedCorruptFile());
        EXPECT_TRUE(d.keys().isEmpty());
        EXPECT_EQ(readFile(file()), bytes); // reading alone changes nothing
        ASSERT_TRUE(d.setBool("pl.autoPaste", false));
        EXPECT_EQ(readFile(file() + ".corrupt"), bytes);
        EXPECT_EQ(UserDefaults(file()).boolValue("pl.autoPaste"), false);
        EXPECT_FALSE(d.loadedCorruptFile());
    }
    // A file that turns corrupt behind our back is kept too, and our values survive.
    UserDefaults d(file());
    writeFile(file(), "{oops");
    ASSERT_TRUE(d.setString("pl.locale", "it-IT"));
    EXPECT_EQ(readFile(file() + ".corrupt"), "{oops");
    UserDefaults r(file());
    EXPECT_EQ(r.boolValue("pl.autoPaste"), false);
    EXPECT_EQ(r.string("pl.locale"), "it-IT");
}

TEST_F(UserDefaultsTest, AnEmptyFileIsJustEmpty) {
    writeFile(file(), "  \n");
    UserDefaults d(file());
    EXPECT_FALSE(d.loadedCorruptFile());
    ASSERT_TRUE(d.setBool("x", true));
    EXPECT_FALSE(QFile::exists(file() + ".corrupt"));
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndChangesNothing) {
    // A file where the settings folder should be makes every write fail, also for root.
    writeFile(path("blocked"), "not a folder");
    UserDefaults blocked(path("blocked/Pellucast/settings.json"));
    EXPECT_FALSE(blocked.setBool("a", true));
    EXPECT_TRUE(blocked.lastError().contains("blocked")) << blocked.lastError().toStdString();
    EXPECT_EQ(blocked.boolValue("a"), std::nullopt);
    EXPECT_EQ(readFile(path("blocked")), "not a folder");

    if (geteuid() == 0)
        return; // root ignores folder permissions
    UserDefaults d(file());
    ASSERT_TRUE(d.setBool("a", true));
    chmod(QFileInfo(file()).absolutePath().toLocal8Bit().constData(), 0500);
    EXPECT_FALSE(d.setBool("a", false));
    EXPECT_FALSE(d.lastError().isEmpty());
    chmod(QFileInfo(file()).absolutePath().toLocal8Bit().constData(), 0700);
    EXPECT_EQ(UserDefaults(file()).boolValue("a"), true);
    EXPECT_TRUE(d.setBool("a", false));
    EXPECT_TRUE(d.lastError().isEmpty());
}

TEST_F(UserDefaultsTest, AFolderInPlaceOfTheFileIsReportedNotLost) {
    QDir().mkpath(file()); // a directory where the file should be
    UserDefaults d(file());
    EXPECT_TRUE(d.loadedCorruptFile());
    ASSERT_TRUE(d.setBool("a", true));
    EXPECT_TRUE(QFileInfo(file()).isFile());
    EXPECT_TRUE(QFileInfo(file() + ".corrupt").isDir());
}

// A full disk: the file size limit makes the write fail part-way, as ENOSPC would. The
// old settings stay complete and the failure is reported.
TEST_F(UserDefaultsTest, AWriteThatDoesNotFitLeavesTheOldFileWhole) {
    UserDefaults d(file());
    ASSERT_TRUE(d.setString("pl.locale", "de-DE"));
    const QByteArray before = readFile(file());
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        UserDefaults full(file());
        const bool written = full.setString("pl.big", QString(20000, QLatin1Char('x')));
        ::_exit(!written && full.lastError().contains("settings.json") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(UserDefaults(file()).string("pl.locale"), "de-DE");
    EXPECT_TRUE(QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

TEST_F(UserDefaultsTest, ASymbolicLinkIsWrittenThrough) {
    writeFile(path("dotfiles/settings.json"), "{}");
    QDir().mkpath(QFileInfo(file()).absolutePath());
    ASSERT_TRUE(QFile::link(path("dotfiles/settings.json"), file()));
    UserDefaults d(file());
    ASSERT_TRUE(d.setBool("pl.autoPaste", false));
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(UserDefaults(path("dotfiles/settings.json")).boolValue("pl.autoPaste"), false);
}

TEST(AppAppearanceMode, RawValuesAndPalettes) {
    ASSERT_EQ(AppAppearanceMode::allCases().size(), 3u);
    EXPECT_EQ(AppAppearanceMode::fromRawValue("dark"), AppAppearanceMode::dark);
    EXPECT_EQ(AppAppearanceMode::fromRawValue("Dark"), std::nullopt);
    EXPECT_EQ(AppAppearanceMode(AppAppearanceMode::light).rawValue(), "light");

    const QPalette desktop = QApplication::palette();
    AppAppearanceMode(AppAppearanceMode::dark).apply();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_TRUE(AppAppearanceMode::isDark(QApplication::palette()));
    AppAppearanceMode(AppAppearanceMode::light).apply();
    EXPECT_FALSE(AppAppearanceMode::isDark(QApplication::palette()));
    AppAppearanceMode(AppAppearanceMode::system).apply();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktop.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), desktop.color(QPalette::WindowText));
}

} // namespace
} // namespace pellucast
