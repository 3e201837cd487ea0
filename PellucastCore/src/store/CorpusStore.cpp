// Construction, published state, bootstrap of a corpus folder, profile loading and
// switching, and the shared instance.

#include "pellucast/store/CorpusStore.h"

#include "pellucast/cleaning/TextConventions.h"
#include "pellucast/support/DateFormats.h"
#include "store/CorpusStoreInternal.h"
#include "store/StoreSupport.h"
#include "support/FileSystem.h"
#include "support/Json.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace pellucast {

namespace fs = std::filesystem;

namespace {

// What the old flat layout kept directly in the corpus root, in the order it is moved.
constexpr const char* kFlatNames[] = {
    "raw_corpus.txt", "negative_corpus.json", "positive_corpus.json", "history",
    "archive",        ".sync_state.json",     ".metrics.json"};

bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// A variable that holds an absolute path, per the XDG rule that relative ones are ignored.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute())
        return std::nullopt;
    return p;
}

std::optional<fs::path> homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME"))
        return home;
    if (const passwd* pw = ::getpwuid(::getuid());
        pw && pw->pw_dir && *pw->pw_dir && fs::path(pw->pw_dir).is_absolute())
        return fs::path(pw->pw_dir);
    return std::nullopt;
}

// "de_DE.UTF-8@euro" → "de-DE"; "C" and "POSIX" name no language.
std::optional<std::string> languageFromPosixLocale(std::string_view value) {
    std::string s(value.substr(0, value.find_first_of(".@")));
    if (s.empty() || s == "C" || s == "POSIX")
        return std::nullopt;
    for (char& c : s)
        if (c == '_')
            c = '-';
    return s;
}

struct SharedEnvironment {
    std::mutex mutex;
    std::shared_ptr<MainThread> mainThread;
    std::shared_ptr<Clock> clock;
    std::optional<SpeechLanguageProfile> profile;
    std::shared_ptr<CorpusStore> store;
};

SharedEnvironment& sharedEnvironment() {
    static SharedEnvironment environment;
    return environment;
}

} // namespace

CorpusPaths CorpusPaths::forProfile(const fs::path& corpusRoot, SpeechLanguageProfile profile) {
    CorpusPaths p;
    p.corpusDirectory = corpusRoot / std::string(profile.rawValue());
    p.rawCorpusURL = p.corpusDirectory / "raw_corpus.txt";
    p.negativeCorpusURL = p.corpusDirectory / "negative_corpus.json";
    p.positiveCorpusURL = p.corpusDirectory / "positive_corpus.json";
    p.historyDirectory = p.corpusDirectory / "history";
    p.archiveDirectory = p.corpusDirectory / "archive";
    p.syncStateURL = p.corpusDirectory / ".sync_state.json";
    p.metricsURL = p.corpusDirectory / ".metrics.json";
    return p;
}

// --- Construction and destruction -------------------------------------------------

CorpusStore::CorpusStore(Options options)
    : m_baseDirectory(options.baseDirectory), m_corpusRootDirectory(options.baseDirectory / "corpus"),
      m_fileWatcherEnabled(options.enableFileWatcher), m_mainThread(std::move(options.mainThread)),
      m_clock(options.clock ? std::move(options.clock) : Clock::system()), m_profile(options.profile),
      m_paths(CorpusPaths::forProfile(m_corpusRootDirectory, options.profile)),
      m_watch(std::make_unique<WatchState>(m_clock)), m_disk(std::make_unique<DiskState>()) {
    m_state.activeProfile = options.profile;
    // Until the files are read (and when the first read fails) the rules in force are
    // this profile's own defaults, never another language's.
    m_state.negativeCorpus = options.profile.defaultNegativeCorpus();
    m_state.positiveCorpus = options.profile.defaultPositiveCorpus();
    std::error_code ec;
    fs::create_directories(m_corpusRootDirectory, ec);
    migrateFlatRootToProfileIfNeeded(options.profile);
}

std::shared_ptr<CorpusStore> CorpusStore::create(Options options) {
    if (!options.mainThread)
        return nullptr;
    std::shared_ptr<CorpusStore> store(new CorpusStore(std::move(options)));
    std::lock_guard lock(store->m_mutex);
    store->loadActiveProfileLocked(true);
    return store;
}

CorpusStore::~CorpusStore() {
    {
        std::lock_guard lock(m_mutex);
        flushPendingMetricsLocked();
        stopDirectoryWatcherLocked();
    }
    // Joins the watch thread; its work holds no reference to the store, and nothing
    // queued after this point runs.
    m_watch->queue.stop();
}

// --- The folder lock ----------------------------------------------------------------

CorpusStore::FolderGuard::FolderGuard(CorpusStore& store) : m_store(store) {
    DiskState& d = *store.m_disk;
    if (d.lockDepth++ > 0)
        return;
    // Without a lock file (a folder that cannot be written) there is nothing to protect;
    // the operation goes on and meets the same problem when it writes.
    d.lock = detail::FileLock(store.m_paths.corpusDirectory / folderLockName);
    store.syncCursorFromDiskLocked();
}

CorpusStore::FolderGuard::~FolderGuard() {
    DiskState& d = *m_store.m_disk;
    if (--d.lockDepth == 0)
        d.lock = detail::FileLock();
}

std::optional<std::string> CorpusStore::checkFolderLocked() const {
    std::error_code ec;
    const fs::path& folder = m_paths.corpusDirectory;
    if (!fs::is_directory(folder, ec))
        return detail::concat({"the corpus folder '", folder.string(), "' is not a folder"});
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return detail::concat(
            {"the corpus folder '", folder.string(), "' is not writable: ", std::strerror(errno)});
    for (const fs::path* file :
         {&m_paths.rawCorpusURL, &m_paths.negativeCorpusURL, &m_paths.positiveCorpusURL}) {
        if (!fs::exists(*file, ec))
            continue;
        if (!fs::is_regular_file(*file, ec))
            return detail::concat({"'", file->string(), "' is not a file"});
        if (::access(file->c_str(), R_OK) != 0)
            return detail::concat({"cannot read '", file->string(), "': ", std::strerror(errno)});
    }
    return std::nullopt;
}

// --- Paths and published state ----------------------------------------------------

CorpusPaths CorpusStore::paths() const {
    std::lock_guard lock(m_mutex);
    return m_paths;
}

CorpusStoreState CorpusStore::state() const {
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

#define PELLUCAST_STATE_GETTER(Type, name)                                                                   \
    Type CorpusStore::name() const {                                                                         \
        std::lock_guard lock(m_stateMutex);                                                                  \
        return m_state.name;                                                                                 \
    }
PELLUCAST_STATE_GETTER(SpeechLanguageProfile, activeProfile)
PELLUCAST_STATE_GETTER(NegativeCorpus, negativeCorpus)
PELLUCAST_STATE_GETTER(PositiveCorpus, positiveCorpus)
PELLUCAST_STATE_GETTER(long long, rawUtteranceCount)
PELLUCAST_STATE_GETTER(long long, pendingIncrementalCount)
PELLUCAST_STATE_GETTER(std::vector<CorpusSnapshotInfo>, availableSnapshots)
PELLUCAST_STATE_GETTER(long long, corpusVersion)
PELLUCAST_STATE_GETTER(std::optional<Time>, corpusUpdatedAt)
PELLUCAST_STATE_GETTER(std::optional<Time>, lastSyncedAt)
PELLUCAST_STATE_GETTER(long long, reloadRevision)
PELLUCAST_STATE_GETTER(std::optional<std::string>, syncWarning)
PELLUCAST_STATE_GETTER(bool, isWatching)
#undef PELLUCAST_STATE_GETTER

Subscription CorpusStore::onChange(std::function<void(CorpusStoreChanges)> listener) {
    auto slot = std::make_shared<ListenerSlot>();
    slot->callback = std::move(listener);
    {
        std::lock_guard lock(m_listenersMutex);
        m_listeners.push_back(slot);
    }
    return Subscription([weak = weak_from_this(), slot] {
        {
            std::lock_guard lock(slot->mutex);
            slot->active = false;
        }
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->m_listenersMutex);
            std::erase(self->m_listeners, slot);
        }
    });
}

void CorpusStore::notifyListeners(CorpusStoreChanges changes) {
    std::vector<std::shared_ptr<ListenerSlot>> slots;
    {
        std::lock_guard lock(m_listenersMutex);
        slots = m_listeners;
    }
    for (auto& slot : slots) {
        std::lock_guard lock(slot->mutex);
        if (slot->active)
            slot->callback(changes);
    }
}

void CorpusStore::publish(CorpusStoreChanges changes, std::function<void(CorpusStoreState&)> assign,
                          bool wait) {
    std::uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        generation = m_profileGeneration;
    }
    auto apply = [weak = weak_from_this(), generation, changes, assign = std::move(assign)] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            // Work computed for a profile that has since been switched away is dropped.
            std::lock_guard lock(self->m_mutex);
            if (generation != self->m_profileGeneration)
                return;
            std::lock_guard stateLock(self->m_stateMutex);
            assign(self->m_state);
        }
        // Listeners run later from the main loop, with no lock of the caller held.
        self->m_mainThread->post([weak, changes] {
            if (auto s = weak.lock())
                s->notifyListeners(changes);
        });
    };
    if (m_mainThread->isMainThread())
        apply();
    else if (wait)
        m_mainThread->runAndWait(std::move(apply));
    else
        m_mainThread->post(std::move(apply));
}

// --- Bootstrap --------------------------------------------------------------------

void CorpusStore::migrateFlatRootToProfileIfNeeded(SpeechLanguageProfile targetProfile) {
    const fs::path& root = m_corpusRootDirectory;
    if (!pathExists(root / "raw_corpus.txt") && !pathExists(root / "negative_corpus.json") &&
        !pathExists(root / "positive_corpus.json"))
        return;
    const CorpusPaths target = CorpusPaths::forProfile(root, targetProfile);
    if (pathExists(target.negativeCorpusURL))
        return;
    std::error_code ec;
    fs::create_directories(target.corpusDirectory, ec);
    for (const char* name : kFlatNames) {
        if (pathExists(root / name) && !pathExists(target.corpusDirectory / name))
            fs::rename(root / name, target.corpusDirectory / name, ec);
    }
}

void CorpusStore::migrateLegacyFilesIfNeededLocked() {
    // 1. The old JSON-lines log becomes the plain-text raw log.
    if (!pathExists(m_paths.rawCorpusURL)) {
        auto bytes = detail::readFileBytes(m_baseDirectory / "corpus.jsonl");
        if (bytes && detail::isValidUtf8(*bytes)) {
            std::vector<std::string> lines;
            std::size_t start = 0;
            while (start <= bytes->size()) {
                std::size_t end = bytes->find('\n', start);
                if (end == std::string::npos)
                    end = bytes->size();
                std::string_view piece(bytes->data() + start, end - start);
                start = end + 1;
                if (piece.empty())
                    continue;
                auto object = detail::parseObject(piece, nullptr);
                if (!object)
                    continue;
                auto rawText = detail::stringField(*object, "rawText");
                if (!rawText)
                    continue;
                std::optional<Time> timestamp;
                if (auto it = object->find("timestamp"); it != object->end() && !it->is_null()) {
                    timestamp =
                        it->is_string() ? DateFormats::parseIso8601(it->get<std::string>()) : std::nullopt;
                    if (!timestamp)
                        continue;
                }
                std::string text = text::trim(detail::replaceAll(std::move(*rawText), "\n", " "));
                if (text.empty())
                    continue;
                lines.push_back(detail::concat(
                    {"[", DateFormats::formatTimestamp(timestamp.value_or(m_clock->now())), "] ", text}));
            }
            if (!lines.empty()) {
                if (lines.size() > static_cast<std::size_t>(maxRawHotLines))
                    lines.erase(lines.begin(), lines.end() - maxRawHotLines);
                detail::writeFileAtomically(m_paths.rawCorpusURL, detail::joinLines(lines));
            }
        }
    }
    // 2. The old dictionary becomes the positive rules.
    if (!pathExists(m_paths.positiveCorpusURL)) {
        if (auto bytes = detail::readFileBytes(m_baseDirectory / "dictionary.json")) {
            auto corpus = PositiveCorpus::fromJson(*bytes);
            if (corpus && !corpus->entries.empty()) {
                corpus->version = 2;
                detail::writeFileAtomically(m_paths.positiveCorpusURL, corpus->toJson());
            }
        }
    }
    // 3. A positive file still in the one-record-per-variant shape is rewritten once.
    if (auto bytes = detail::readFileBytes(m_paths.positiveCorpusURL);
        bytes && detail::isValidUtf8(*bytes) && bytes->find("\"replacements\"") != std::string::npos &&
        bytes->find("\"entries\"") == std::string::npos) {
        if (auto corpus = PositiveCorpus::fromJson(*bytes)) {
            corpus->version = 2;
            detail::writeFileAtomically(m_paths.positiveCorpusURL, corpus->toJson());
        }
    }
}

void CorpusStore::ensureDefaultFilesExistLocked(SpeechLanguageProfile profile) {
    const CorpusPaths p = CorpusPaths::forProfile(m_corpusRootDirectory, profile);
    if (!pathExists(p.rawCorpusURL))
        detail::writeFileAtomically(p.rawCorpusURL, "");
    if (!pathExists(p.negativeCorpusURL))
        detail::writeFileAtomically(p.negativeCorpusURL, profile.defaultNegativeCorpus().toJson());
    if (!pathExists(p.positiveCorpusURL))
        detail::writeFileAtomically(p.positiveCorpusURL, profile.defaultPositiveCorpus().toJson());
}

// --- Loading and switching --------------------------------------------------------

void CorpusStore::loadActiveProfileLocked(bool initialLoad) {
    std::error_code ec;
    fs::create_directories(m_paths.corpusDirectory, ec);
    // Taking the lock reads the cursor file (when it reads, it replaces the cursor).
    FolderGuard guard(*this);
    fs::create_directories(m_paths.historyDirectory, ec);
    detail::removeStaleTemporaryFiles(m_paths.corpusDirectory);
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(m_paths.historyDirectory, ec))
        if (entry.path().filename().string().starts_with(detail::kIncompleteSnapshotPrefix))
            leftovers.push_back(entry.path());
    for (const auto& leftover : leftovers)
        fs::remove_all(leftover, ec);
    if (initialLoad)
        migrateLegacyFilesIfNeededLocked();
    ensureDefaultFilesExistLocked(m_profile);
    m_disk->versionChangedElsewhere = false;
    const long long version = std::max(1LL, m_cursorState.corpusVersion);
    const std::optional<Time> updatedAt = m_cursorState.corpusUpdatedAt;
    CorpusStoreChanges changes;
    changes |= CorpusStoreChange::version;
    publish(changes, [version, updatedAt](CorpusStoreState& s) {
        s.corpusVersion = version;
        s.corpusUpdatedAt = updatedAt;
    });

    if (auto bytes = detail::readFileBytes(m_paths.metricsURL))
        if (auto metrics = detail::readMetricsFile(*bytes))
            m_ruleMetrics = std::move(*metrics);

    archiveOldRawUtterancesLocked(m_clock->now());
    reloadFromDiskLocked(false, false);
    refreshSnapshotListLocked();
    if (m_fileWatcherEnabled)
        startDirectoryWatcherLocked();
}

void CorpusStore::switchProfile(SpeechLanguageProfile profile) {
    {
        std::lock_guard lock(m_mutex);
        if (profile == m_profile)
            return;
        flushPendingMetricsLocked();
        stopDirectoryWatcherLocked();
        m_lastNegativeData.reset();
        m_lastPositiveData.reset();
        m_ruleMetrics.clear();
        m_hasDirtyPositiveMetrics = false;
        m_cursorState = SyncCursorState{};
        m_disk = std::make_unique<DiskState>();
        m_profile = profile;
        m_paths = CorpusPaths::forProfile(m_corpusRootDirectory, profile);
        ++m_profileGeneration;
        // Work from other threads may run while the main thread publishes the defaults;
        // with the folder in place an append made then lands in the new log.
        std::error_code ec;
        fs::create_directories(m_paths.corpusDirectory, ec);
    }
    CorpusStoreChanges changes;
    changes |= CorpusStoreChange::activeProfile;
    changes |= CorpusStoreChange::negativeCorpus;
    changes |= CorpusStoreChange::positiveCorpus;
    changes |= CorpusStoreChange::syncStatus;
    publish(
        changes,
        [profile](CorpusStoreState& s) {
            s.activeProfile = profile;
            s.negativeCorpus = profile.defaultNegativeCorpus();
            s.positiveCorpus = profile.defaultPositiveCorpus();
            s.syncWarning.reset();
        },
        /*wait=*/true);
    std::lock_guard lock(m_mutex);
    // Another switch may have run while the defaults were published; it loaded its own.
    if (m_profile == profile)
        loadActiveProfileLocked(false);
}

// --- The shared instance ----------------------------------------------------------

std::optional<fs::path> CorpusStore::applicationSupportDirectory(std::string* error) {
    if (auto data = absoluteFromEnvironment("XDG_DATA_HOME"))
        return data;
    if (auto home = homeDirectory())
        return *home / ".local" / "share";
    if (error)
        *error = "no data folder: neither XDG_DATA_HOME nor the home folder is an absolute path";
    return std::nullopt;
}

std::string CorpusStore::sharedLocaleIdentifier() {
    std::optional<fs::path> config = absoluteFromEnvironment("XDG_CONFIG_HOME");
    if (!config)
        if (auto home = homeDirectory())
            config = *home / ".config";
    if (config) {
        if (auto bytes = detail::readFileBytes(*config / "Pellucast" / "settings.json")) {
            // "auto" follows the system's languages, as the settings resolve it; the
            // interface's own language list ("pl.preferredLanguages") is not the speech
            // language's.
            if (auto settings = detail::parseObject(*bytes, nullptr))
                if (auto locale = detail::stringField(*settings, "pl.locale"); locale && *locale != "auto")
                    return *locale;
        }
    }
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list(language);
        while (!list.empty()) {
            auto colon = list.find(':');
            if (auto l = languageFromPosixLocale(list.substr(0, colon)))
                return *l;
            if (colon == std::string_view::npos)
                break;
            list.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            // The first one set decides, as for the C library.
            if (auto l = languageFromPosixLocale(value))
                return *l;
            break;
        }
    }
    return "en-US";
}

void CorpusStore::setSharedEnvironment(std::shared_ptr<MainThread> mainThread, std::shared_ptr<Clock> clock,
                                       std::optional<SpeechLanguageProfile> profile) {
    auto& env = sharedEnvironment();
    std::lock_guard lock(env.mutex);
    env.mainThread = std::move(mainThread);
    env.clock = std::move(clock);
    env.profile = profile;
}

std::shared_ptr<CorpusStore> CorpusStore::shared(std::string* error) {
    auto& env = sharedEnvironment();
    std::lock_guard lock(env.mutex);
    if (env.store)
        return env.store;
    if (!env.mainThread) {
        if (error)
            *error =
                "the corpus store has no main thread to publish on (setSharedEnvironment was not called)";
        return nullptr;
    }
    env.store = createForUserDataFolder(env.mainThread, env.clock, error, env.profile);
    return env.store;
}

void CorpusStore::releaseShared() {
    std::shared_ptr<CorpusStore> store;
    {
        auto& env = sharedEnvironment();
        std::lock_guard lock(env.mutex);
        store = std::move(env.store);
    }
    // Destroyed outside the environment's lock: the destructor joins the watch thread.
    store.reset();
}

std::shared_ptr<CorpusStore>
CorpusStore::createForUserDataFolder(std::shared_ptr<MainThread> mainThread, std::shared_ptr<Clock> clock,
                                     std::string* error, std::optional<SpeechLanguageProfile> profile) {
    auto support = applicationSupportDirectory(error);
    if (!support)
        return nullptr;
    const fs::path base = *support / "Pellucast";
    const fs::path legacy = *support / "Murmelin";
    std::error_code ec;
    if (!pathExists(base / "corpus") && fs::is_directory(legacy / "corpus", ec)) {
        fs::create_directories(base, ec);
        fs::copy(legacy / "corpus", base / "corpus",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    fs::create_directories(base / "corpus", ec);
    if (!fs::is_directory(base / "corpus") || ::access((base / "corpus").c_str(), R_OK | W_OK | X_OK) != 0) {
        if (error)
            *error = detail::concat({"cannot use the data folder '", (base / "corpus").string(),
                                     "': ", ec ? ec.message() : std::string("it is not a writable folder")});
        return nullptr;
    }
    Options options;
    options.baseDirectory = base;
    options.profile = profile ? *profile : SpeechLanguageProfile::from(sharedLocaleIdentifier());
    options.enableFileWatcher = true;
    options.mainThread = std::move(mainThread);
    options.clock = std::move(clock);
    return create(std::move(options));
}

} // namespace pellucast
