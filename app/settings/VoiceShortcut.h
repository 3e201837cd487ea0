#pragma once

// The dictation trigger: a chord of modifier keys, optionally with one regular key.
// Key codes are the portable virtual key codes (58 Left Option/Alt, 49 Space, ...)
// that the keyboard backends map to and that the settings store; modifier flags are
// the portable flag word (0x80000 Option/Alt, ...). Labels come from a key-name table:
// the Mac symbols, or the Linux names this build shows. Pure and thread-safe, except
// that labels look texts up in the interface localisation.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

/// The five modifier families, in label and sort order (rank 0 to 4).
enum class ModifierFamily : std::uint8_t { fn, control, option, shift, command };

/// How key names are written: one table per platform, one label algorithm.
struct KeyNameTable {
    struct SingleKeyLabel {
        int keyCode;
        const char* shortLabel;
        const char* longLabel;
        bool shortTranslated; ///< false: shown as is, never looked up
        bool longTranslated;
    };

    /// Indexed by ModifierFamily.
    std::array<const char*, 5> familyNames;
    /// Between family names in a chord label (displayName / shortLabel).
    const char* chordSeparatorLong;
    const char* chordSeparatorShort;
    /// Between family names when a regular key follows.
    const char* modifierJoin;
    /// Between the family names and the key label.
    const char* keySeparatorLong;
    const char* keySeparatorShort;
    std::span<const SingleKeyLabel> singleKeys;
    /// Key labels that differ from the shared table (Return, arrows, ...).
    std::span<const std::pair<int, const char*>> keyLabelOverrides;

    /// "⌥", "⌘", "Left ⌥ Option", "⌃⌥ A", "⌥Space".
    static const KeyNameTable& macSymbols();
    /// "Alt", "Super", "Left Alt", "Ctrl+Alt+A", "Alt+Space".
    static const KeyNameTable& linuxNames();
    /// The table this build shows: `linuxNames()`.
    static const KeyNameTable& platform();
};

class VoiceShortcut {
  public:
    static constexpr std::uint64_t kCommandFlag = 0x100000;
    static constexpr std::uint64_t kShiftFlag = 0x20000;
    static constexpr std::uint64_t kOptionFlag = 0x80000;
    static constexpr std::uint64_t kControlFlag = 0x40000;
    static constexpr std::uint64_t kFnFlag = 0x800000;
    /// The five family bits together.
    static constexpr std::uint64_t kFamilyMask = 0x9E0000;

    std::vector<int> modifierKeyCodes;
    std::optional<int> keyCode;

    friend bool operator==(const VoiceShortcut&, const VoiceShortcut&) = default;

    /// Left Option (Alt) held alone.
    static VoiceShortcut defaultShortcut() { return {{58}, std::nullopt}; }

    /// At most one code per family (the first given wins), non-modifiers dropped,
    /// sorted Fn, Control, Option, Shift, Command; `keyCode` passes unchanged.
    static VoiceShortcut normalized(std::span<const int> modifierKeyCodes, std::optional<int> keyCode);

    static std::optional<ModifierFamily> family(int keyCode);
    static std::uint64_t familyFlag(ModifierFamily family);
    /// The family bit of a modifier key code; none for every other code (57 included).
    static std::optional<std::uint64_t> modifierFlag(int keyCode);
    /// True exactly for 54, 55, 56, 58, 59, 60, 61, 62, 63.
    static bool isModifierKeyCode(int keyCode);
    /// F1 to F20: keys that type nothing, so one may trigger alone.
    static bool isFunctionKeyCode(int keyCode);
    /// The left-hand key of each family whose bit is set, in the order control,
    /// option, shift, command, fn (not normalised).
    static std::vector<int> modifierKeyCodesFromFlags(std::uint64_t flags);
    /// The OR of the family bits of this chord's modifier codes.
    std::uint64_t requiredFlags() const;

    /// The family names of a flag set in family order, joined with `separator`.
    static QString orderedModifierSymbols(std::uint64_t flags, const QString& separator,
                                          const KeyNameTable& names = KeyNameTable::platform());
    /// A regular key's label ("A", "Space", "F5"); "Key<code>" for unknown codes. Never translated.
    static QString keyLabel(int keyCode, const KeyNameTable& names = KeyNameTable::platform());

    /// Compact label for menus and hints.
    QString shortLabel(const KeyNameTable& names = KeyNameTable::platform()) const;
    /// Full label for pickers, previews and guide texts.
    QString displayName(const KeyNameTable& names = KeyNameTable::platform()) const;

    /// {"modifierKeyCodes":[58],"keyCode":49}; "keyCode" is omitted when absent.
    std::string toJson() const;
    /// None unless the text is an object whose "modifierKeyCodes" is an array of
    /// integers and whose "keyCode", when present and not null, is an integer.
    static std::optional<VoiceShortcut> fromJson(std::string_view json);
};

/// The six common chords offered by the status menu and the settings.
class VoiceShortcutPreset {
  public:
    enum Value : std::uint8_t { leftOption, rightOption, rightCommand, fnKey, optionSpace, controlOption };

    constexpr VoiceShortcutPreset(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static std::span<const VoiceShortcutPreset> allCases();
    /// The case name, e.g. "optionSpace".
    std::string_view rawValue() const;
    static std::optional<VoiceShortcutPreset> fromRawValue(std::string_view raw);

    VoiceShortcut shortcut() const;
    QString displayName(const KeyNameTable& names = KeyNameTable::platform()) const {
        return shortcut().displayName(names);
    }

    /// The first preset whose modifier list equals the shortcut's exactly (order
    /// included) and whose key matches (Space for `optionSpace`, none otherwise).
    static std::optional<VoiceShortcutPreset> matching(const VoiceShortcut& shortcut);

  private:
    Value m_value;
};

} // namespace pellucast
