#pragma once

// The decisions of downloading and installing voice packs, free of I/O so that tables
// can test them: which addresses and names are acceptable, what an HTTP answer to a
// resumed download means, which archive entries are refused, what model.conf says, and
// which model family a folder of files holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::platform::voicepacks {

struct VoicePack;

/// "https://host/..." with a host; nothing else is ever fetched.
bool isHttpsUrl(std::string_view url);
bool isSha256Hex(std::string_view text);
/// The 64 digest bytes of npm's "sha512-<base64>" integrity, or none.
std::optional<std::string> sha512FromIntegrity(std::string_view integrity);
/// npm's integrity form of a SHA-512 digest (64 raw bytes).
std::string integrityOf(std::string_view sha512Digest);
/// A name without a folder: not empty, no "/", not "." or "..", no control characters.
bool isPlainFileName(std::string_view name);
/// A relative path whose every part is a plain file name (no "..", no leading "/").
bool isSafeRelativePath(std::string_view path);

enum class EntryKind { file, directory, symlink, hardlink, other };
/// Why an archive entry is refused (it would land outside the folder, or is a link or a
/// device, which no model needs), or none when it may be unpacked. A leading "./" is fine.
std::optional<std::string> archiveEntryProblem(std::string_view path, EntryKind kind);

/// What to do with the answer to a download request that asked for the bytes from
/// `requestedFrom` on (0: the whole file).
enum class Resume {
    append,  ///< the answer continues the partial file
    restart, ///< the answer is the whole file: start the partial file again
    retryAfresh, ///< the server refuses the range: drop the partial file and ask for all of it
    fail,    ///< an error status
};
Resume resumeDecision(std::uint64_t requestedFrom, int httpStatus, std::string_view contentRange);

/// The model.conf that serves `locale` with the pack's files.
std::string modelConfText(const VoicePack& pack, std::string_view locale);

/// The model.conf of a model folder someone downloaded themselves, recognised from its
/// file names (relative to the folder) and whether tokens.txt holds SenseVoice's
/// language tags; none, with the reason in `why`, when the files name no family
/// Pellucast runs.
struct RecognisedModel {
    std::string family;
    std::vector<std::pair<std::string, std::string>> files; ///< role, relative name
    std::string language;
    std::string modelType;
};
std::optional<RecognisedModel> recogniseModel(const std::vector<std::string>& files, bool tokensHaveLanguageTags,
                                              std::string_view locale, std::string_view folderName,
                                              std::string& why);
std::string modelConfText(const RecognisedModel& model);

} // namespace pellucast::platform::voicepacks
