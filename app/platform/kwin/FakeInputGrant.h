#pragma once

// KWin offers org_kde_kwin_fake_input only to a program whose executable (/proc/PID/exe)
// is the Exec of a desktop file listing the protocol in X-KDE-Wayland-Interfaces, and it
// finds that file through KService's cache (ksycoca), not on disk. An installed
// Pellucast is named by its packaged desktop file; a binary run from a build tree is
// named by none, so at launch it registers itself with a user-level entry and rebuilds
// the cache, or says why it cannot and leaves the paste to the remote-desktop portal.
//
// `planFakeInputGrant` decides from `GrantFacts` alone; `grantFakeInput` gathers the
// facts, carries the plan out and asks the compositor again.
//
// Threads: any; `grantFakeInput` blocks while the cache is rebuilt (bounded).

#include "platform/DesktopIntegration.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::kwin {

inline constexpr std::string_view kFakeInputInterface = "org_kde_kwin_fake_input";
/// The user-level entry a build-tree binary writes for itself.
inline constexpr std::string_view kLocalEntryName = "io.pellucast.Pellucast-local.desktop";

/// A desktop file whose Exec names this executable, as KWin reads it.
struct NamingEntry {
    std::string path;
    bool listsFakeInput = false;
};

struct GrantFacts {
    /// The compositor is KWin (it offers a global only KWin has).
    bool kwin = false;
    /// KWin lists fake input to this process.
    bool offered = false;
    /// The canonical path of this process's executable ("" when unknown).
    std::string executable;
    /// Desktop files, other than our own entry, whose Exec is the executable.
    std::vector<NamingEntry> namingEntries;
    /// Our own entry: where it goes and what it holds now ("" when absent).
    std::string localEntryPath;
    std::string localEntryText;
    /// The folder of `localEntryPath` can be created or written.
    bool localFolderWritable = false;
    /// kbuildsycoca6/kbuildsycoca5 found on PATH (absolute paths).
    std::vector<std::string> cacheBuilders;
    /// Set after the plan ran: what failed on the way ("" when it all ran).
    bool attempted = false;
    std::string attemptFailure;
};

enum class GrantStep {
    nothing, ///< not KWin, or already granted: `report` says which
    writeEntryAndRebuild,
    rebuildCache, ///< the naming entry is there; KWin's cache has not caught up
    refused,      ///< cannot be granted: `report` says why
};

struct GrantPlan {
    GrantStep step = GrantStep::nothing;
    /// What the user reads (doctor, stderr); empty when the compositor is not KWin.
    platform::Message report;
    friend bool operator==(const GrantPlan&, const GrantPlan&) = default;
};

GrantPlan planFakeInputGrant(const GrantFacts& facts);

/// The desktop entry that names `executable` for KWin, hidden from menus.
std::string localEntryText(std::string_view executable);

/// The Exec value that names `executable` for KWin, which takes the value's first word
/// (double quotes group) as a path: the path, quoted where it holds characters the
/// desktop-entry format reserves. None for a relative path, a deleted executable
/// ("… (deleted)"), or characters that no Exec value can carry through KService
/// unchanged (quotes, backslashes, `$`, backquotes, `%`, control characters, invalid UTF-8).
std::optional<std::string> execValueFor(std::string_view executable);

/// Desktop files under `dataDirs`' applications/ folders (recursively) whose Exec names
/// `executable` as KWin 5.27 reads it (the first word of Exec, symbolic links resolved),
/// skipping `ownEntry`.
std::vector<NamingEntry> entriesNaming(const std::string& executable,
                                       const std::vector<std::string>& dataDirs, const std::string& ownEntry);

/// Gathers the facts for this process (with `globals`, the compositor's as listed to
/// it), carries out the plan and lists the globals again into `facts.globals`; returns
/// the final plan (its step `nothing` or `refused`).
GrantPlan grantFakeInput(platform::DesktopFacts& facts);

} // namespace pellucast::kwin
