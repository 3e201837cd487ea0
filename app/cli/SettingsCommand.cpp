// `pellucast settings [KEY [VALUE]]`: the user's preferences, read and assigned through
// the same settings store as the application, so that side effects match (a new speech
// language switches the corpus profile, a new interface language is chosen as in the
// settings window). Needs no display: nothing here creates a GUI application.
#include "cli/Cli.h"

#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/EventLoop.h"
#include "platform/KeyboardSession.h"
#include "settings/ActiveProfile.h"
#include "settings/Autostart.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>

namespace pellucast::cli {

namespace {

using nlohmann::json;

std::string str(const QString& s) {
    return s.toStdString();
}
std::string str(std::string_view s) {
    return std::string(s);
}

template <typename Range> std::string joined(const Range& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + str(n);
    return out;
}

bool parseBool(const std::string& key, const std::string& value) {
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    throw UsageError(key + " is true or false, not '" + value + "'");
}

// A shortcut as a preset name or as the stored JSON; held to the rules of the shortcut
// recorder, so that the command cannot set a trigger that swallows a plain key.
VoiceShortcut parseShortcut(const std::string& value) {
    if (auto preset = VoiceShortcutPreset::fromRawValue(value == "fn" ? "fnKey" : value))
        return preset->shortcut();
    std::vector<std::string_view> presets;
    for (auto p : VoiceShortcutPreset::allCases())
        presets.push_back(p.rawValue());
    auto decoded = VoiceShortcut::fromJson(value);
    if (!decoded)
        throw UsageError("pl.voiceShortcut is a preset (" + joined(presets) +
                         ") or JSON such as {\"modifierKeyCodes\":[59,58]} or "
                         "{\"modifierKeyCodes\":[58],\"keyCode\":49}");
    VoiceShortcut s = VoiceShortcut::normalized(decoded->modifierKeyCodes, decoded->keyCode);
    if (s.modifierKeyCodes.empty() && !(s.keyCode && VoiceShortcut::isFunctionKeyCode(*s.keyCode)))
        throw UsageError(
            "pl.voiceShortcut needs at least one modifier key code (54-56, 58-63), or a function "
            "key (F1-F20) alone");
    if (!s.keyCode && s.modifierKeyCodes.size() > 2)
        throw UsageError("pl.voiceShortcut: use at most 2 modifier keys, or combine them with a regular key");
    return s;
}

// A valid value that could not take effect (exit status 1, not a usage error).
struct AssignError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why the keyboard backend of this session would never deliver the shortcut (the one
// the application starts here), or null.
const char* whyUndeliverable(const VoiceShortcut& shortcut) {
    return platform::sessionKeyboardCapabilities().whyUndeliverable(shortcut.modifierKeyCodes,
                                                                    shortcut.keyCode);
}

struct Setting {
    const char* key;
    const char* values; ///< what may be assigned, for messages
    std::function<json(const SettingsStore&)> value;
    std::function<std::string(const SettingsStore&)> note; ///< shown in the listing; may be empty
    std::function<void(SettingsStore&, const std::string& key, const std::string& value)> assign;
};

std::vector<Setting> settingsTable() {
    auto boolSetting = [](const char* key, bool (SettingsStore::*get)() const,
                          void (SettingsStore::*set)(bool)) {
        return Setting{key,
                       "true or false",
                       [get](const SettingsStore& s) { return json((s.*get)()); },
                       {},
                       [set](SettingsStore& s, const std::string& k, const std::string& v) {
                           (s.*set)(parseBool(k, v));
                       }};
    };
    return {
        {"pl.voiceShortcut", "a preset name or the shortcut's JSON",
         [](const SettingsStore& s) { return json(s.shortcut().toJson()); },
         [](const SettingsStore& s) {
             const char* missing = whyUndeliverable(s.shortcut());
             return str(s.shortcut().displayName()) +
                    (missing ? std::string(" (does nothing here: ") + missing + ")" : std::string());
         },
         [](SettingsStore& s, const std::string& k, const std::string& v) {
             const VoiceShortcut shortcut = parseShortcut(v);
             if (const char* missing = whyUndeliverable(shortcut))
                 throw AssignError(k + " was not changed: " + missing);
             // Where the cancel shortcut stands in for Escape, one key cannot do both.
             const platform::KeyboardCapabilities keyboard = platform::sessionKeyboardCapabilities();
             if (keyboard.bindsShortcuts && !keyboard.escapeCancels && s.cancelShortcut() == shortcut)
                 throw AssignError(k + " was not changed: it is the cancel shortcut (pl.cancelShortcut)");
             s.setShortcut(shortcut);
         }},
        {"pl.appearance",
         "system, light or dark",
         [](const SettingsStore& s) { return json(s.appearanceMode().rawValue()); },
         {},
         [](SettingsStore& s, const std::string& k, const std::string& v) {
             auto mode = AppAppearanceMode::fromRawValue(v);
             if (!mode)
                 throw UsageError(k + " is system, light or dark, not '" + v + "'");
             s.setAppearanceMode(*mode);
         }},
        boolSetting("pl.enableDoubleTapHandsFree", &SettingsStore::enableDoubleTapHandsFree,
                    &SettingsStore::setEnableDoubleTapHandsFree),
        {"pl.locale", "auto or a speech locale",
         [](const SettingsStore& s) { return json(str(s.speechLocaleSetting())); },
         [](const SettingsStore& s) {
             const SpeechLocaleOption o = s.localeOption();
             return str(o.id()) + ", " + str(o.displayName()) + ", corpus " + str(o.profile().rawValue());
         },
         [](SettingsStore& s, const std::string& k, const std::string& v) {
             if (v == "auto") {
                 s.setSpeechLocaleSetting(QStringLiteral("auto"));
                 return;
             }
             auto option = SpeechLocaleOption::parse(v);
             if (!option) {
                 std::vector<std::string_view> ids;
                 for (auto o : SpeechLocaleOption::allCases())
                     ids.push_back(o.id());
                 throw UsageError(k + " is auto or one of " + joined(ids) + ", not '" + v + "'");
             }
             s.setSpeechLocaleSetting(QString::fromUtf8(option->id().data(), qsizetype(option->id().size())));
         }},
        boolSetting("pl.hasCompletedOnboarding", &SettingsStore::hasCompletedOnboarding,
                    &SettingsStore::setHasCompletedOnboarding),
        boolSetting("pl.enableSpeechCleaning", &SettingsStore::enableSpeechCleaning,
                    &SettingsStore::setEnableSpeechCleaning),
        {"pl.optimizationWindow",
         "sinceLastOptimize, last30Days, last180Days or allRecent",
         [](const SettingsStore& s) { return json(s.optimizationWindow().rawValue()); },
         {},
         [](SettingsStore& s, const std::string& k, const std::string& v) {
             auto window = OptimizationWindow::fromRawValue(v);
             if (!window)
                 throw UsageError(k + " is sinceLastOptimize, last30Days, last180Days or allRecent, not '" +
                                  v + "'");
             s.setOptimizationWindow(*window);
         }},
        {"pl.modelIdleRelease",
         "5, 15, 30 or 60 (minutes) or never",
         [](const SettingsStore& s) { return json(s.modelIdleRelease().rawValue()); },
         {},
         [](SettingsStore& s, const std::string& k, const std::string& v) {
             auto release = ModelIdleRelease::fromRawValue(v);
             if (!release)
                 throw UsageError(k + " is 5, 15, 30 or 60 (minutes) or never, not '" + v + "'");
             s.setModelIdleRelease(*release);
         }},
        // Where the desktop's shortcut service cannot take Escape from other windows, the
        // user picks the key that cancels a dictation.
        {"pl.cancelShortcut", "none, a preset name or the shortcut's JSON",
         [](const SettingsStore& s) {
             return s.cancelShortcut() ? json(s.cancelShortcut()->toJson()) : json("none");
         },
         [](const SettingsStore& s) {
             return s.cancelShortcut() ? str(s.cancelShortcut()->displayName()) : std::string("Escape");
         },
         [](SettingsStore& s, const std::string& k, const std::string& v) {
             if (v == "none") {
                 s.setCancelShortcut(std::nullopt);
                 return;
             }
             const VoiceShortcut shortcut = parseShortcut(v);
             if (const char* missing = whyUndeliverable(shortcut))
                 throw AssignError(k + " was not changed: " + missing);
             if (shortcut == s.shortcut())
                 throw AssignError(k + " was not changed: it is the voice shortcut (pl.voiceShortcut)");
             s.setCancelShortcut(shortcut);
         }},
        boolSetting("pl.useEvdevKeyboard", &SettingsStore::useEvdevKeyboard,
                    &SettingsStore::setUseEvdevKeyboard),
        boolSetting("pl.autoPaste", &SettingsStore::autoPaste, &SettingsStore::setAutoPaste),
        boolSetting("pl.spaceBetweenDictations", &SettingsStore::spaceBetweenDictations,
                    &SettingsStore::setSpaceBetweenDictations),
        boolSetting("pl.showOverlayHUD", &SettingsStore::showOverlayHUD, &SettingsStore::setShowOverlayHUD),
        {"pl.startAtLogin", "true or false", [](const SettingsStore& s) { return json(s.startAtLogin()); },
         [](const SettingsStore&) { return str(Autostart::entryPath()); },
         [](SettingsStore& s, const std::string& k, const std::string& v) {
             QString error;
             if (!s.setStartAtLogin(parseBool(k, v), &error))
                 throw AssignError(k + " was not changed: " + str(error));
         }},
        {"pl.uiLanguage", "auto or an interface language code",
         [](const SettingsStore&) { return json(str(Loc::storedSetting())); },
         [](const SettingsStore&) { return str(Loc::resolve(Loc::storedSetting())); },
         [](SettingsStore&, const std::string& k, const std::string& v) {
             std::vector<QString> codes;
             for (const Loc::Lang& l : Loc::languages())
                 codes.push_back(l.code);
             if (v != "auto" &&
                 std::find(codes.begin(), codes.end(), QString::fromStdString(v)) == codes.end())
                 throw UsageError(k + " is auto or one of " + joined(codes) + ", not '" + v + "'");
             Loc::choose(QString::fromStdString(v));
         }},
    };
}

std::string plain(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

void printLine(const Setting& s, const SettingsStore& store, Io& io) {
    io.out << s.key << " = " << plain(s.value(store));
    if (s.note)
        io.out << "    # " << s.note(store);
    io.out << "\n";
}

} // namespace

int runSettings(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {"json"});
    a.expectPositionals(0, 2, "KEY");
    const auto table = settingsTable();
    const std::vector<std::string>& pos = a.positionals();

    const Setting* setting = nullptr;
    if (!pos.empty()) {
        for (const Setting& s : table)
            if (s.key == pos[0])
                setting = &s;
        if (!setting) {
            std::vector<std::string> keys;
            for (const Setting& s : table)
                keys.push_back(s.key);
            throw UsageError("unknown setting '" + pos[0] + "' (one of: " + joined(keys) + ")");
        }
    }

    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.path().isEmpty()) {
        io.err << "pellucast: no settings file: neither XDG_CONFIG_HOME nor HOME is set\n";
        return kExitFailure;
    }
    if (defaults.loadedCorruptFile())
        io.err << "pellucast: warning: '" << str(defaults.path())
               << "' is not a readable JSON object; showing defaults (it is kept as '" << str(defaults.path())
               << ".corrupt' on the next change)\n";

    if (pos.size() < 2) {
        SettingsStore& store = SettingsStore::shared();
        if (a.flag("json")) {
            json out = json::object();
            for (const Setting& s : table)
                if (!setting || setting == &s)
                    out[s.key] = s.value(store);
            io.out << (setting ? out[setting->key].dump() : out.dump(2)) << "\n";
        } else if (setting) {
            io.out << plain(setting->value(store)) << "\n";
        } else {
            for (const Setting& s : table)
                printLine(s, store, io);
        }
        // Kept as stored (it may work on the machine it came from), but never silent.
        if (const char* missing = whyUndeliverable(store.shortcut());
            missing && (!setting || std::string_view(setting->key) == "pl.voiceShortcut"))
            io.err << "pellucast: warning: the voice shortcut " << str(store.shortcut().displayName())
                   << " does nothing here: " << missing << "\n";
        return kExitOk;
    }

    // A new speech locale switches the shared corpus store, published on this thread.
    std::shared_ptr<EventLoop> loop;
    std::string corpusError;
    if (std::string_view(setting->key) == "pl.locale") {
        loop = std::make_shared<EventLoop>();
        CorpusStore::setSharedEnvironment(loop, nullptr, resolveActiveProfile());
        if (!CorpusStore::shared(&corpusError) && corpusError.empty())
            corpusError = "the corpus store is not available";
    }

    SettingsStore& store = SettingsStore::shared();
    try {
        setting->assign(store, setting->key, pos[1]);
    } catch (const AssignError& e) {
        io.err << "pellucast: " << e.what() << "\n";
        return kExitFailure;
    }
    if (loop)
        loop->processPending();
    if (!defaults.lastError().isEmpty()) {
        io.err << "pellucast: " << setting->key << " was not saved: " << str(defaults.lastError()) << "\n";
        return kExitFailure;
    }
    printLine(*setting, store, io);
    if (!corpusError.empty()) {
        io.err << "pellucast: " << setting->key
               << " was saved, but the corpus folder could not be switched: " << corpusError << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace pellucast::cli
