// How a program asks KWin for fake input: the decision from the facts as a table, the
// Exec paths a desktop file can carry, and the desktop files found naming a program.
#include "platform/kwin/FakeInputGrant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace pellucast::kwin;
namespace fs = std::filesystem;

const std::string kExe = "/home/u/src/pellucast/build/debug/app/pellucast";
const std::string kLocal = "/home/u/.local/share/applications/io.pellucast.Pellucast-local.desktop";

// KWin refusing a build-tree binary that no desktop file names, with everything at hand.
GrantFacts refusedBuild() {
    GrantFacts f;
    f.kwin = true;
    f.executable = kExe;
    f.localEntryPath = kLocal;
    f.localFolderWritable = true;
    f.cacheBuilders = {"/usr/bin/kbuildsycoca5"};
    return f;
}

struct Case {
    const char* what;
    GrantFacts facts;
    GrantStep step;
    std::string reportKey; // "" for no report
    std::vector<std::string> reportArgs;
};

TEST(FakeInputGrant, PlansFromTheFacts) {
    const std::string granted = "Fake input granted by KWin to %@";
    std::vector<Case> cases;
    {
        GrantFacts f = refusedBuild();
        f.kwin = false;
        cases.push_back({"not KWin: nothing, nothing said", f, GrantStep::nothing, "", {}});
    }
    {
        GrantFacts f = refusedBuild();
        f.offered = true;
        cases.push_back({"already offered", f, GrantStep::nothing, granted, {kExe}});
    }
    cases.push_back(
        {"no entry names it: write one", refusedBuild(), GrantStep::writeEntryAndRebuild, "", {}});
    {
        GrantFacts f = refusedBuild();
        f.localEntryText = localEntryText("/old/build/pellucast");
        cases.push_back(
            {"our entry names another build: rewrite", f, GrantStep::writeEntryAndRebuild, "", {}});
    }
    {
        GrantFacts f = refusedBuild();
        f.localEntryText = localEntryText(kExe);
        f.localFolderWritable = false;
        cases.push_back({"our entry is current: only the cache", f, GrantStep::rebuildCache, "", {}});
    }
    {
        GrantFacts f = refusedBuild();
        f.namingEntries = {{"/usr/share/applications/io.pellucast.Pellucast.desktop", true}};
        f.localFolderWritable = false;
        cases.push_back({"a packaged entry names it: only the cache", f, GrantStep::rebuildCache, "", {}});
    }
    {
        GrantFacts f = refusedBuild();
        f.namingEntries = {{"/usr/share/applications/other.desktop", false}};
        cases.push_back({"an entry without the protocol names it",
                         f,
                         GrantStep::refused,
                         "Fake input refused by KWin: the desktop file %@ names this program without "
                         "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input",
                         {"/usr/share/applications/other.desktop"}});
    }
    {
        GrantFacts f = refusedBuild();
        f.cacheBuilders.clear();
        cases.push_back({"no kbuildsycoca",
                         f,
                         GrantStep::refused,
                         "Fake input refused by KWin: neither kbuildsycoca6 nor kbuildsycoca5 is on PATH to "
                         "register %@",
                         {kExe}});
    }
    {
        GrantFacts f = refusedBuild();
        f.localFolderWritable = false;
        cases.push_back({"the folder cannot be written",
                         f,
                         GrantStep::refused,
                         "Fake input refused by KWin: %@ cannot be written",
                         {kLocal}});
    }
    {
        GrantFacts f = refusedBuild();
        f.executable = "/home/u/$builds/pellucast";
        cases.push_back(
            {"a path Exec cannot hold",
             f,
             GrantStep::refused,
             "Fake input refused by KWin: no desktop file can name %@ (special characters in the path)",
             {"/home/u/$builds/pellucast"}});
    }
    {
        GrantFacts f = refusedBuild();
        f.executable.clear();
        cases.push_back({"the executable unknown",
                         f,
                         GrantStep::refused,
                         "Fake input refused by KWin: Pellucast cannot tell which program file it runs from",
                         {}});
    }
    {
        GrantFacts f = refusedBuild();
        f.attempted = true;
        f.offered = true;
        cases.push_back({"granted after the attempt", f, GrantStep::nothing, granted, {kExe}});
    }
    {
        GrantFacts f = refusedBuild();
        f.attempted = true;
        cases.push_back({"still refused after the attempt",
                         f,
                         GrantStep::refused,
                         "Fake input refused by KWin even after %@ was registered",
                         {kLocal}});
    }
    {
        GrantFacts f = refusedBuild();
        f.namingEntries = {{"/usr/share/applications/io.pellucast.Pellucast.desktop", true}};
        f.attempted = true;
        cases.push_back({"still refused after the packaged entry's cache was rebuilt",
                         f,
                         GrantStep::refused,
                         "Fake input refused by KWin even after %@ was registered",
                         {"/usr/share/applications/io.pellucast.Pellucast.desktop"}});
    }
    {
        GrantFacts f = refusedBuild();
        f.attempted = true;
        f.attemptFailure = "kbuildsycoca5 exited with status 1";
        cases.push_back({"the attempt failed",
                         f,
                         GrantStep::refused,
                         "Fake input refused by KWin: registering Pellucast failed (%@)",
                         {"kbuildsycoca5 exited with status 1"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GrantPlan plan = planFakeInputGrant(c.facts);
        EXPECT_EQ(plan.step, c.step);
        EXPECT_EQ(plan.report.key, c.reportKey);
        EXPECT_EQ(plan.report.args, c.reportArgs);
    }
}

TEST(FakeInputGrant, ExecValueNamesThePathAsKWinSplitsIt) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/usr/bin/pellucast", "/usr/bin/pellucast"},
        {"/home/josé/build/pellucast", "/home/josé/build/pellucast"},
        {"/opt/pellucast-1.0/bin/pellucast", "/opt/pellucast-1.0/bin/pellucast"},
        {"/home/u/my build (2)/pellucast", "\"/home/u/my build (2)/pellucast\""},
        {"pellucast", std::nullopt},
        {"", std::nullopt},
        // A line break would let a path add keys of its own to the entry.
        {"/tmp/x\nX-KDE-Wayland-Interfaces=org_kde_kwin_remote_access_manager", std::nullopt},
        {"/tmp/a%u", std::nullopt},
        {"/tmp/$HOME/pellucast", std::nullopt},
        {"/tmp/a\\b", std::nullopt},
        {"/tmp/a\"b", std::nullopt},
        {"/tmp/pellucast (deleted)", std::nullopt},
        {std::string("/tmp/\xff\xfe"), std::nullopt},
    };
    for (const auto& [path, value] : cases)
        EXPECT_EQ(execValueFor(path), value) << path;
}

class EntriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("pellucast-grant-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "bin");
        m_exe = (m_root / "bin/pellucast").string();
        std::ofstream(m_exe) << "#!/bin/sh\n";
        fs::create_symlink(m_exe, m_root / "bin/link");
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string write(const std::string& relative, const std::string& text) {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    fs::path m_root;
    std::string m_exe;
};

TEST_F(EntriesTest, FindsTheFilesWhoseExecIsTheProgram) {
    const std::string main = "[Desktop Entry]\nType=Application\nName=P\n";
    const std::string packaged = write("sys/applications/io.pellucast.Pellucast.desktop",
                                       main + "Exec=" + m_exe +
                                           "\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management, "
                                           "org_kde_kwin_fake_input\n");
    const std::string nested =
        write("home/applications/kde/through-link.desktop", main + "Exec=" + m_root.string() + "/bin/link\n");
    // KWin reads the first word only: arguments after it, or quotes round it, still name it.
    const std::string args =
        write("home/applications/args.desktop",
              main + "Exec=\"" + m_exe + "\" %U\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    // Not matches: hidden, Exec in another group, another program.
    write("home/applications/hidden.desktop", main + "Exec=" + m_exe + "\nHidden=true\n");
    write("home/applications/action.desktop",
          main + "Exec=/usr/bin/true\n[Desktop Action x]\nExec=" + m_exe + "\n");
    write("home/applications/other.desktop", main + "Exec=/usr/bin/true " + m_exe + "\n");
    const std::string own =
        write("home/applications/io.pellucast.Pellucast-local.desktop", localEntryText(m_exe));

    const std::vector<NamingEntry> found =
        entriesNaming(m_exe, {(m_root / "home").string(), (m_root / "sys").string(), "/nonexistent"}, own);
    std::vector<std::pair<std::string, bool>> got;
    for (const NamingEntry& e : found)
        got.emplace_back(e.path, e.listsFakeInput);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, bool>> expected{{args, true}, {nested, false}, {packaged, true}};
    EXPECT_EQ(got, expected);

    // Our own entry, read back the same way, names the program with the protocol.
    const std::vector<NamingEntry> ours = entriesNaming(m_exe, {(m_root / "home").string()}, "");
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(),
                            [&](const NamingEntry& e) { return e.path == own && e.listsFakeInput; }));
}

} // namespace
