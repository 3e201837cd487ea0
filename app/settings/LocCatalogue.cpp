#include "settings/LocCatalogue.h"

namespace pellucast {

namespace {

// Grouped by where the interface shows them. Texts that would name the Mac are
// written for this platform (Ctrl+V, key names, "your computer").
const char* const kKeys[] = {
    // The product name.
    "Pellucast",

    // Sampling scopes of the optimisation prompt.
    "New since last update (Recommended)",
    "Last 30 days",
    "Last 6 months (180 days)",
    "Latest 300 utterances",

    // Warnings of a corpus reload, translated back with Loc::reverse (two files fail
    // together as one text joined with a full-width semicolon).
    "Invalid JSON in negative_corpus.json; kept previous rules",
    "Invalid JSON in positive_corpus.json; kept previous rules",
    "Invalid JSON in negative_corpus.json; kept previous rules；Invalid JSON in positive_corpus.json; kept "
    "previous rules",

    // Dictation warnings on the recording indicator.
    "Please allow Microphone access first",
    "No on-device speech recognizer is installed",
    "Failed to start recording: %@",
    "Transcription error: %@",
    "Copied (Press Ctrl+V to paste)",
    "Not saved to the speech log",
    "Microphone disconnected",

    // Speech engine start errors.
    "Offline language not supported on this system: %@",
    "Unable to negotiate audio format",
    "No available microphone input detected",
    "Unable to create audio resampler",

    // The platform's failures (sound server, recognisers, speech runtime), shown inside the
    // warnings above and translated with Loc::reverse.
    "Cannot create the audio mainloop (%@)",
    "Cannot create the audio context (%@)",
    "Cannot connect to the sound server (%@)",
    "Cannot start the audio mainloop (%@)",
    "The sound server did not answer (%@)",
    "Unsupported capture format (%@)",
    "Cannot create the recording stream (%@)",
    "Cannot start recording (%@)",
    "The sound server did not open the recording stream (%@)",
    "The microphone was disconnected",
    "Cannot query the audio input (%@)",
    "The sound server did not describe the audio input (%@)",
    "No speech model for %@ is installed",
    "No speech model for %@ is installed, and PocketSphinx models come only from the system's packages "
    "or the Pellucast models folder",
    "No speech model for %@ is installed; get its voice pack in the settings or with \"pellucast models "
    "install "
    "%@\" (English comes from scripts/install-deps.sh)",
    "Cannot configure the speech model for %@",
    "Cannot load the speech model for %@ from %@",
    "The speech recogniser is already in use",
    "Speech recognition failed while decoding audio",
    "Speech recognition could not start",
    "Speech recognition failed to finish an utterance",
    "The speech runtime %@ is not installed",
    "Cannot load the speech runtime %@: %@",
    "The speech runtime %@ is version %@, but Pellucast needs exactly %@; run scripts/install-deps.sh to "
    "install it",
    "The speech runtime %@ lacks %@",
    "The speech model names no %@ file",
    "The speech model file %@ is missing",
    "Cannot load the speech model %@: %@",
    "Cannot load the speech model %@",
    "The speech runtime refused the model files of %@",
    "The voice activity model %@ is missing",
    "Cannot load the voice activity model %@: %@",
    "Cannot load the voice activity model %@",
    "The speech runtime refused the voice activity model %@",

    // Why the voice shortcut does not work, as the X11 keyboard hook says it (shown in
    // the tray menu, on the indicator and in the settings, translated with Loc::reverse).
    "No X display: DISPLAY is not set. The voice shortcut needs an X11 session.",
    "Cannot open the X display \"%@\". The voice shortcut needs a running X11 session.",
    "The X display has no XInput extension; the voice shortcut cannot watch the keyboard.",
    "The X display offers XInput %@; the voice shortcut needs 2.2 or later.",
    "The X display has no XTEST extension; Pellucast cannot type into other windows.",
    "The X display refused to report raw key events.",
    "Another program already uses the key combination of the voice shortcut. Choose another shortcut or "
    "free it in that program.",
    "The X display refused to reserve the key of the voice shortcut.",
    "The connection to the X display was lost.",
    // Why a shortcut with Fn does nothing (the X11 backend's reason, then any other
    // backend's).
    "X11 never delivers the Fn key to applications, so a voice shortcut with Fn cannot work in an X11 "
    "session. Choose another shortcut.",
    "This desktop does not report the Fn key to applications, so a voice shortcut with Fn cannot work "
    "here. Choose another shortcut.",
    "sway's key bindings never see the Fn key, so a voice shortcut with Fn cannot work here. Choose another "
    "shortcut.",
    // What else a keyboard backend cannot bind, or what the user must know about a
    // shortcut it binds (under the shortcut rows while recording and after).
    "The desktop's shortcut portal binds one key, not two modifier keys alone. Choose a single modifier key "
    "or a key with modifiers.",
    "Pellucast cannot watch the keyboard on this desktop. Bind the shortcut in your desktop's shortcut "
    "settings with the lines “pellucast doctor” prints.",
    "sway does not report the release of a modifier key when another key was pressed while it was held: a "
    "dictation started that way ends when you next press the shortcut, or with Escape.",
    "The keyboards are read directly, so the shortcut's keys also reach the window in front.",

    // The desktop integration: what watches the shortcut, types the text and shows the
    // indicator, or what is missing (tray menu, Permissions tab, `pellucast doctor`).
    "Voice shortcut",
    "Text insertion",
    "Recording indicator",
    "Session: %@",
    "X11 key events (XInput2) and key grabs",
    "Bind a key to “pellucast toggle” in your desktop's keyboard settings.",
    "sway key bindings over its IPC socket",
    "Keyboards read from /dev/input (opted in); the shortcut's keys also reach the window in front",
    "The desktop's global shortcuts portal; a cancel shortcut of your choice replaces Escape",
    "The clipboard and Ctrl+V through KWin's fake input",
    "The clipboard and Ctrl+V through a remote-desktop session; this desktop asks for approval at every "
    "start",
    "The clipboard and Ctrl+V through a remote-desktop session; your approval is stored",
    "The clipboard and Ctrl+V through a remote-desktop session; the desktop asks once, then the approval is "
    "stored",
    "No D-Bus session bus: the desktop's shortcut portal cannot be reached.",
    "The desktop's portal offers no global shortcuts (xdg-desktop-portal 1.16 or later with a desktop that "
    "implements them is needed).",
    "The desktop's shortcut portal cannot bind %@. Choose a single modifier key or a key with modifiers as "
    "the voice shortcut.",
    "The desktop's shortcut portal refused the request: %@",
    "The voice shortcut was declined in the desktop's dialog. Choose the shortcut again in the settings to "
    "be asked again.",
    "The desktop's shortcut portal failed to bind the voice shortcut.",
    "The desktop did not accept %@ as a global shortcut. Choose another voice shortcut.",
    "The desktop registered the voice shortcut without a key: assign one in the desktop's shortcut settings "
    "under Pellucast.",
    "The desktop kept the key it already had for the voice shortcut; change it in the desktop's shortcut "
    "settings under Pellucast.",
    "The desktop did not bind the cancel shortcut %@; cancel a dictation from the tray menu or choose "
    "another cancel shortcut.",
    "The desktop's portal did not accept the application id: %@",
    "The desktop closed the global shortcut session.",
    "No keyboard device was found under /dev/input.",
    "Pellucast may not read the keyboard devices under /dev/input. Add yourself to the \"input\" group (sudo "
    "usermod -aG input $USER), then log out and in again.",
    "Cannot read the keyboard device %@.",
    "The keyboard devices went away.",
    "Not available: %@ lets no program watch the keyboard.",
    "Add a desktop shortcut that runs “pellucast begin”, “pellucast end” or “pellucast toggle” (see below).",
    "The clipboard and Ctrl+V through XTest",
    "Typed into text fields by an input method; elsewhere the clipboard and Ctrl+V through a virtual "
    "keyboard",
    "The clipboard and Ctrl+V through a virtual keyboard",
    "Not available: no display.",
    "Not available: %@ lets no program type or set the clipboard.",
    "Copy only: %@ lets no program type; the text is left on the clipboard.",
    "Start Pellucast inside a desktop session.",
    "Press Ctrl+V yourself after a dictation.",
    // What came of KWin's fake-input permission (doctor, stderr).
    "Fake input granted by KWin to %@",
    "Fake input refused by KWin: registering Pellucast failed (%@)",
    "Fake input refused by KWin even after %@ was registered",
    "Fake input refused by KWin: Pellucast cannot tell which program file it runs from",
    "Fake input refused by KWin: no desktop file can name %@ (special characters in the path)",
    "Fake input refused by KWin: the desktop file %@ names this program without X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input",
    "Fake input refused by KWin: neither kbuildsycoca6 nor kbuildsycoca5 is on PATH to register %@",
    "Fake input refused by KWin: %@ cannot be written",
    // How the desktop portals know the program (doctor).
    "Desktop portals see no application id for this program; started from its menu entry, they see %@",
    "Desktop portals know this program as %@",
    "A floating window at the bottom of the screen",
    "An overlay at the bottom of the screen (layer shell)",
    "The tray icon shows the level; warnings come as notifications (%@ has no overlay surfaces).",
    "PELLUCAST_BACKEND=x11, but no X display answers (DISPLAY).",
    "PELLUCAST_BACKEND=wayland, but no Wayland compositor answers (WAYLAND_DISPLAY).",
    "PELLUCAST_BACKEND must be “x11” or “wayland”, not “%@”.",
    "No display: neither WAYLAND_DISPLAY nor DISPLAY leads to a running desktop.",
    "Add to ~/.config/sway/config, then reload sway (hold the key to talk):",
    "Add to ~/.config/hypr/hyprland.conf (hold the key to talk):",
    "In Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, add:",
    "Name: %@",
    "Command: %@",
    "Shortcut: any free key combination (press it once to start, again to finish)",
    "In System Settings → Shortcuts → Add New → Command or Script, add:",
    "Bind a key of your desktop to this command (press it once to start, again to finish):",

    // Recording indicator.
    "Speak",
    "Transcribing",

    // Status menu.
    "Hold or double-tap %@ to speak",
    "Hold %@ to speak",
    "Speech Language: %@",
    "Permissions",
    "Permissions (Action Needed)",
    "Speech Cleaning",
    "Voice Shortcut",
    "Settings…",
    "Quick Setup Guide…",
    "Quit %@",
    "Microphone · %@",
    "Accessibility · %@",
    "Granted",
    "Not Granted",
    "Manage in Settings…",
    "Custom (%@)…",
    "Custom…",

    // Single-key labels of the shortcut, Linux names (shown by this build).
    "Left Ctrl",
    "Right Ctrl",
    "Left Alt",
    "Right Alt",
    "Left Shift",
    "Right Shift",
    "Left Super",
    "Right Super",
    "Key %@",
    // Single-key labels of the Mac symbol table (kept with the model).
    "Left ⌘",
    "Right ⌘",
    "Left ⌘ Command",
    "Right ⌘ Command",
    "Left ⇧",
    "Right ⇧",
    "Left ⇧ Shift",
    "Right ⇧ Shift",
    "Left ⌥",
    "Right ⌥",
    "Left ⌥ Option",
    "Right ⌥ Option",
    "Left ⌃",
    "Right ⌃",
    "Left ⌃ Control",
    "Right ⌃ Control",
    "Fn / Globe",

    // Shortcut recorder.
    "Include at least one modifier key (Alt / Super / Ctrl / Shift / Fn), or press a function key (F1–F12) "
    "alone",
    "Use at most 2 modifier keys, or combine with a regular key",
    "Press a single modifier (e.g. Left Alt), two modifiers (Ctrl + Alt), or a combo (Alt + Space). Press "
    "Esc to cancel.",
    "Pick a common preset or click Record Custom to bind any single modifier, dual modifiers, or modifier + "
    "key.",
    "Custom (%@)",
    "Press Shortcut…",
    "Record Custom",
    "Reset to Default",
    "Press a single modifier (e.g. Right Ctrl) or a combo (Alt + Space). Press Esc to cancel.",
    "Pick a common preset or click Record Custom to bind a single modifier or a modifier + key.",
    "This is the cancel shortcut. Choose another voice shortcut.",
    // The cancel shortcut's row, where Escape cannot be taken from other windows.
    "Cancel Shortcut",
    "Escape",
    "This desktop keeps Escape for the window in front. Record a shortcut that cancels a dictation from any "
    "window.",
    "Cancels a running dictation from any window; Escape stays with the window in front.",
    "This is the voice shortcut. Choose another cancel shortcut.",

    // Corpus overview pane.
    "Speech Corpus",
    "Follow System (%@)",
    "Raw Corpus",
    "Local plain-text speech log (auto-archives after 1 year)",
    "Negative Corpus",
    "Filler removal, stutter collapse & personal verbal tics",
    "%@ rules",
    "Positive Corpus",
    "Many-to-one term mapping with automatic heat decay",
    "%@ terms · %@ mappings",
    "%@ lines · +%@ new",
    "%@ lines",
    "Reverted to v%@",
    "Corpus v%@ · Default",
    "Corpus v%@ · Updated %@",
    "Undo Last Update",
    "Unable to restore the previous rules.",
    "Why copy to an external AI? It reads your raw speech logs, adds verbal fillers to the Negative Corpus, "
    "and maps misheard technical terms to the Positive Corpus—making recognition and auto-correction more "
    "accurate over time. Paste into a local file-capable AI agent (Claude Code, Codex, Cursor). Run once "
    "after your first 1–2 days, then every 10–30 days depending on how often you dictate.",
    "Copy AI Optimization Prompt",
    "Prompt Copied",
    "Open Folder",
    "Connect an AI agent",
    "Or let the agent edit the rules itself through checked tool calls: every change is validated, saved as "
    "a "
    "new version and can be undone. Run this once to register Pellucast:",
    "Copy Command",
    "Command Copied",

    // Settings window tabs.
    "General",
    "Corpus",
    "Guide",
    "About",

    // General pane.
    "Appearance",
    "Choose Light, Dark, or follow your system appearance.",
    "System",
    "Light",
    "Dark",
    "Interface Language",
    "Instant switch with zero download. Applies immediately to menus, settings, capsule, and AI prompts.",
    "Follow System",
    "Speech Language",
    "Follows your system language by default, or pick any language manually. Downloads the offline voice "
    "pack on demand and switches to its isolated corpus.",
    "Hands-Free Mode",
    "Hold the shortcut to speak and release to insert. Double-tap for continuous dictation, tap again to "
    "finish, or press Esc to cancel.",
    "Apply negative filler cleanup and positive term corrections in real time.",
    "AI Sampling Scope",
    "Controls how much recent raw speech log is suggested to your AI agent.",
    "Auto-Paste on Release",
    "Automatically inserts text into the active app while preserving your original clipboard.",
    "Recording Indicator",
    "Shows a minimal glass indicator near the bottom of the screen only while speaking or transcribing.",
    "Start at Login",
    "Opens Pellucast automatically when you log in to your desktop.",
    "Could not change the autostart entry: %@",
    "Unload Speech Model",
    "Frees the memory of the speech model after this long without dictation. The next dictation loads it "
    "again without losing a word.",
    "After 5 minutes",
    "After 15 minutes (Recommended)",
    "After 30 minutes",
    "After 1 hour",
    "Never",
    // Speech-pack states.
    "Checking…",
    "Downloading pack…",
    "Offline Ready",
    "Not Supported",
    "Download Pending",

    // Voice packs: the download offer, the picker's states and the indicator's warning.
    "No on-device speech recognizer for %@: get the voice pack “%@” (%@) in Settings › General, or run "
    "“%@”.",
    "Another voice pack is downloading",
    "Downloading %@ %%",
    "Download Voice Pack",
    "%@ needs the voice pack “%@” (%@ to download). Speech is then recognised offline on this computer.",
    "Licence: %@",
    "Download",
    "Not Now",
    "I have read and accept the licence",
    "Download…",
    "Cancel Download",
    "Download failed: %@",

    // Permissions pane.
    "All permissions are ready.",
    "Pellucast can capture your voice on-device and insert text into any app.",
    "Permissions Required",
    "Grant both permissions below before first use so Pellucast can hear your voice and insert text "
    "anywhere.",
    "Microphone",
    "Needed to capture your voice on-device while holding the shortcut.",
    "Open System Settings",
    "Grant Access",
    "Accessibility",
    "Needed for global voice shortcuts and auto-paste. Click Grant Access to add Pellucast to the list and "
    "enable it.",
    "All speech recognition runs 100% locally on your computer. No audio is saved or uploaded.",
    // What is missing for the microphone or for key access, shown by the permission actions.
    "No sound server is running. Start PulseAudio or PipeWire to use a microphone.",
    "No microphone found. Connect one, or choose it as the input device in the sound settings.",
    "No sound settings program is installed. Install pavucontrol to choose a microphone.",
    "Keyboard access is ready: global shortcuts and auto-paste work.",
    "Global shortcuts and auto-paste need an X11 session. On Wayland, bind a desktop shortcut to “pellucast "
    "toggle”.",
    "The X server lacks the XInput2 extension (2.2 or later) that global shortcuts need.",
    "The X server lacks the XTest extension that auto-paste needs.",

    // Guide pane.
    "1. Hold to Speak, Release to Insert",
    "Hold “%@” to speak and release to paste directly into any app while keeping your clipboard intact. "
    "Double-tap for hands-free dictation, tap again to stop, or press Esc to cancel.",
    "2. Automatic Per-Language Raw Corpus",
    "Every dictation silently appends plain text to raw_corpus.txt inside the active language folder (zero "
    "audio files, zero cloud upload). Switching speech languages automatically switches to that language's "
    "own corpus without touching others.",
    "3. Boost Accuracy Regularly with a Local AI Agent",
    "Because Pellucast stays featherlight without a bundled LLM, accuracy grows by letting an external local "
    "AI agent (Claude Code, Codex, Cursor—not plain web chat) analyze your raw logs and update your Negative "
    "(filler cleanup) and Positive (term correction & smart phrase hints) corpora. Saved edits hot-reload "
    "automatically.",
    "4. Automatic 20-Version Backups & Instant Undo",
    "Before every external AI update, Pellucast backs up the previous rules into history/ (keeping up to 20 "
    "versions). Click “Undo Last Update” anytime, or ask your AI agent to restore any specific version.",
    "Recommended rhythm: Run your first AI corpus optimization after 1–2 days of use, then every 10–30 days "
    "based on how frequently you dictate—the more you refine, the higher your accuracy gets.",
    "Reopen Setup Guide",

    // About pane and update check.
    "Version %@ (%@)",
    "Featherlight local voice input that learns the way you speak.",
    "On-Device Speech Recognition",
    "Offline speech recognition on your own processor with zero bundled LLM weight and zero cloud upload.",
    "Biomimetic Slime-Mold Long-Term Memory",
    "Inspired by the open-source Mycelia.md architecture: three plain-text corpora per language with "
    "automatic heat decay and zero manual dictionary editing.",
    "Built for Local AI Agent Evolution",
    "Pointer-only prompts let local coding agents evolve your rules in place with instant hot-reload and "
    "20-version rollback.",
    "Official Website",
    "GitHub",
    "Check for Updates",
    "Contact Support",
    "Terms of Service",
    "Privacy Policy",
    "Unable to check for updates right now.",
    "You're up to date (v%@).",
    "Version %@ is available on the website.",
    "Corpus folder",
    "Settings file",
    "Speech models",
    "Cannot create the folder %@.",
    "License: %@",
    "Uses Qt %@ (LGPL-3.0), ICU (Unicode License), nlohmann/json (MIT), PocketSphinx (BSD-2-Clause) and the "
    "sherpa-onnx runtime (Apache-2.0) with ONNX Runtime (MIT), the Moonshine English models (MIT) and the "
    "Silero voice activity model (MIT).",
    "Voice pack %@: %@.",

    // First-run guide.
    "Allow Microphone and Accessibility to get started.",
    "Capture your voice locally",
    "Global shortcut & auto-paste",
    "Try Speaking",
    "Hold “%@” to speak, release to insert",
    "Hold %@ and say anything…",
    "Great! Voice input is working.",
    "Clear",
    "You're All Set!",
    "Click the Pellucast icon in the panel anytime. More tips live in Settings → Guide.",
    "Get Started",
    "Skip for now",
    "Back",
    "Next",

    // What became of a dictation, and the tray menu's recent dictations.
    "Not pasted: the text is under Recent Dictations in the menu",
    "Recent Dictations",
    "No Dictations Yet",

    // General settings: the space between dictations.
    "Space Between Dictations",
    "Puts a space before a dictation that continues the previous one in the same window, within a minute "
    "and with nothing typed in between.",

    // The shortcut descriptions in the desktop's shortcut dialog, sway's failures, a rule file refused
    // for its size (translated with Loc::reverse) and the voice-pack installer's errors.
    "Dictate (hold to talk, double-tap for hands-free)",
    "Cancel the dictation",
    "Cannot reach sway's IPC socket: %@",
    "sway refused the subscription to key binding events.",
    "sway cannot bind this shortcut (the Fn key never reaches it); choose another.",
    "sway refused the key binding of the voice shortcut: %@",
    "The connection to sway was lost.",
    "sway is shutting down.",
    "%@ is larger than %@ MB; kept previous rules",
    "The download was cancelled; nothing was installed",
    "Cannot write %@: %@",
    "Cannot read %@: %@",
    "%@ does not match its published SHA-256 (expected %@, got %@); it was not used",
    "%@ does not match its pinned integrity hash (expected %@, got %@); it was not used",
    "%@ gave %@ bytes, but the catalogue says %@; it was not used",
    "%@ refused to resume the download; starting again",
    "%@ answered HTTP %@",
    "%@ sent more than the %@ bytes the catalogue gives; it was not used",
    "Downloading %@ failed: %@",
    "%@ was redirected away from HTTPS; nothing was used",
    "Cannot open the archive %@: %@",
    "Refused the archive %@: its entry \"%@\" %@; nothing was installed",
    "The archive %@ is damaged: %@",
    "%@ in %@ is larger than the %@ bytes the catalogue gives",
    "%@ in %@ has %@ bytes, but the catalogue gives %@",
    "%@ has no member %@",
    "Cannot replace %@: %@",
    "Cannot install %@: %@",
    "No voice pack in the catalogue serves %@",
    "The voice pack “%@” is under the %@ (%@), which must be accepted before it is installed; nothing "
    "was downloaded",
    "The voice pack “%@” uses %@ of the English speech assets, which are not installed (run "
    "scripts/install-deps.sh)",
    "The voice pack “%@” is being installed by another Pellucast already",
    "Not enough free space for the voice pack “%@”: it needs %@ in %@, where %@ are free; nothing was "
    "downloaded",
    "Cannot keep the download %@: %@",
    "Cannot create a folder in %@: %@",
    "No voice pack is installed for %@",
    "Cannot remove %@: %@",
    "“%@” is not a locale such as es-MX",
    "Cannot import %@: it does not exist",
    "Cannot import %@: %@",
    "Cannot import %@ as a %@ model: %@; nothing was installed",
    "The sherpa-onnx runtime is not installed (run scripts/install-deps.sh)",

    // Voice packs: a model installed but not usable, a pack downloading, no speech runtime.
    "Installed, Not Usable",
    "The speech model for %@ is installed but cannot be used: %@",
    "The voice pack “%@” for %@ is downloading (%@ %%); dictation works once it is installed.",
    "%@ needs the voice pack “%@”, but no voice pack can be used on this computer yet: %@",
    "The installed speech model cannot be used: %@",

    // How a dictation is held and cancelled where Escape or holding a key cannot reach Pellucast, and
    // the recorder's hints for what this desktop's backend takes.
    "Include at least one modifier key (Alt / Super / Ctrl / Shift), or press a function key (F1–F12) "
    "alone",
    "Hold the shortcut to speak and release to insert. Double-tap for continuous dictation, tap again to "
    "finish, or press %@ to cancel.",
    "Hold the shortcut to speak and release to insert. Double-tap for continuous dictation and tap again "
    "to finish. This desktop keeps Escape for the window in front: record a Cancel Shortcut above to "
    "cancel a dictation.",
    "Your desktop's own shortcut runs Pellucast here: a key bound to “pellucast toggle” starts a "
    "dictation and inserts it at the next press. Escape does not reach Pellucast: bind “pellucast "
    "cancel” to a key as well to cancel a dictation.",
    "1. Press to Speak, Press Again to Insert",
    "Hold “%@” to speak and release to paste directly into any app while keeping your clipboard intact. "
    "Double-tap for hands-free dictation, tap again to stop, or press %@ to cancel.",
    "Hold “%@” to speak and release to paste directly into any app while keeping your clipboard intact. "
    "Double-tap for hands-free dictation and tap again to stop. To cancel, record a Cancel Shortcut in "
    "Settings › General: this desktop keeps Escape for the window in front.",
    "Press the key you bound to “pellucast toggle” in your desktop's shortcut settings to start "
    "speaking, and again to paste into any app while keeping your clipboard intact. To cancel, bind "
    "“pellucast cancel” to a key there as well (“pellucast doctor” prints the steps).",
    "Press the key you bound to “pellucast toggle” once to start speaking, and again to insert",
    "Press your shortcut and say anything…",
    "None",
    "Use %@",

    // The notification that stands for the indicator where neither an overlay nor a tray icon can.
    "Listening…",
    "Transcribing…",

    // The voice-pack dialog's button where no pack can be used yet.
    "Close",

    // Pasting through a remote-desktop session that is refused, ended or not yet approved.
    "Not copied: the desktop refused the clipboard. The text is under Recent Dictations in the menu",
    "Waiting for your approval in the desktop's dialog to type into other windows.",
    "The desktop's portal offers no remote-desktop keyboard to type with.",
    "Typing into other windows was not allowed in the desktop's dialog; the next dictation asks again.",
    "The desktop allowed the remote-desktop session without its keyboard; the next dictation asks again.",
    "The desktop ended the remote-desktop session; the next dictation asks again.",
    "The desktop's remote-desktop portal failed: %@",
};

} // namespace

const QStringList& locCatalogue() {
    static const QStringList keys = [] {
        QStringList list;
        for (const char* key : kKeys)
            if (!list.contains(QString::fromUtf8(key)))
                list << QString::fromUtf8(key);
        return list;
    }();
    return keys;
}

} // namespace pellucast
