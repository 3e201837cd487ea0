#include "settings/VoiceShortcut.h"

#include "pellucast/support/JsonLimits.h"
#include "settings/Loc.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pellucast {

namespace {

using F = ModifierFamily;

struct ModifierKey {
    int keyCode;
    ModifierFamily family;
};

constexpr std::array<ModifierKey, 9> kModifierKeys = {{
    {54, F::command}, // Right Command / Super
    {55, F::command}, // Left Command / Super
    {56, F::shift},   // Left Shift
    {58, F::option},  // Left Option / Alt
    {59, F::control}, // Left Control
    {60, F::shift},   // Right Shift
    {61, F::option},  // Right Option / Alt
    {62, F::control}, // Right Control
    {63, F::fn},      // Fn (Globe)
}};

constexpr std::array<std::uint64_t, 5> kFamilyFlags = {VoiceShortcut::kFnFlag, VoiceShortcut::kControlFlag,
                                                       VoiceShortcut::kOptionFlag, VoiceShortcut::kShiftFlag,
                                                       VoiceShortcut::kCommandFlag};

// Labels of regular keys shared by both tables (positional key codes).
constexpr std::pair<int, const char*> kKeyLabels[] = {
    {0, "A"},    {1, "S"},      {2, "D"},     {3, "F"},     {4, "H"},     {5, "G"},   {6, "Z"},   {7, "X"},
    {8, "C"},    {9, "V"},      {11, "B"},    {12, "Q"},    {13, "W"},    {14, "E"},  {15, "R"},  {16, "Y"},
    {17, "T"},   {31, "O"},     {32, "U"},    {34, "I"},    {35, "P"},    {37, "L"},  {38, "J"},  {40, "K"},
    {45, "N"},   {46, "M"},     {18, "1"},    {19, "2"},    {20, "3"},    {21, "4"},  {22, "6"},  {23, "5"},
    {25, "9"},   {26, "7"},     {28, "8"},    {29, "0"},    {24, "="},    {27, "-"},  {30, "]"},  {33, "["},
    {39, "'"},   {41, ";"},     {42, "\\"},   {43, ","},    {44, "/"},    {47, "."},  {50, "`"},  {36, "↩"},
    {48, "⇥"},   {49, "Space"}, {51, "⌫"},    {53, "Esc"},  {117, "⌦"},   {123, "←"}, {124, "→"}, {125, "↓"},
    {126, "↑"},  {122, "F1"},   {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"}, {97, "F6"}, {98, "F7"},
    {100, "F8"}, {101, "F9"},   {109, "F10"}, {103, "F11"}, {111, "F12"},
};

constexpr KeyNameTable::SingleKeyLabel kMacSingle[] = {
    {54, "Right ⌘", "Right ⌘ Command", true, true}, {55, "Left ⌘", "Left ⌘ Command", true, true},
    {56, "Left ⇧", "Left ⇧ Shift", true, true},     {58, "Left ⌥", "Left ⌥ Option", true, true},
    {59, "Left ⌃", "Left ⌃ Control", true, true},   {60, "Right ⇧", "Right ⇧ Shift", true, true},
    {61, "Right ⌥", "Right ⌥ Option", true, true},  {62, "Right ⌃", "Right ⌃ Control", true, true},
    {63, "Fn", "Fn / Globe", false, true},
};

constexpr KeyNameTable::SingleKeyLabel kLinuxSingle[] = {
    {54, "Right Super", "Right Super", true, true},
    {55, "Left Super", "Left Super", true, true},
    {56, "Left Shift", "Left Shift", true, true},
    {58, "Left Alt", "Left Alt", true, true},
    {59, "Left Ctrl", "Left Ctrl", true, true},
    {60, "Right Shift", "Right Shift", true, true},
    {61, "Right Alt", "Right Alt", true, true},
    {62, "Right Ctrl", "Right Ctrl", true, true},
    {63, "Fn", "Fn", false, false},
};

constexpr std::pair<int, const char*> kLinuxKeyLabels[] = {
    {36, "Return"}, {48, "Tab"},    {51, "Backspace"}, {117, "Delete"},
    {123, "Left"},  {124, "Right"}, {125, "Down"},     {126, "Up"},
};

const KeyNameTable kMacTable{
    {"Fn", "⌃", "⌥", "⇧", "⌘"}, " + ", "+", "", " ", "", kMacSingle, {},
};

const KeyNameTable kLinuxTable{
    {"Fn", "Ctrl", "Alt", "Shift", "Super"}, " + ", "+", "+", "+", "+", kLinuxSingle, kLinuxKeyLabels,
};

const KeyNameTable::SingleKeyLabel* singleKey(const KeyNameTable& names, int keyCode) {
    for (const auto& s : names.singleKeys)
        if (s.keyCode == keyCode)
            return &s;
    return nullptr;
}

QString text(const char* utf8, bool translated) {
    return translated ? Loc::lookup(utf8) : QString::fromUtf8(utf8);
}

QString singleKeyLabel(const KeyNameTable& names, int keyCode, bool longForm) {
    if (const auto* s = singleKey(names, keyCode))
        return longForm ? text(s->longLabel, s->longTranslated) : text(s->shortLabel, s->shortTranslated);
    if (longForm)
        return Loc::fill(Loc::lookup("Key %@"), keyCode);
    return QStringLiteral("Key ") + QString::number(keyCode);
}

// A JSON number that holds a whole int; nlohmann keeps 58 and 58.0 apart.
std::optional<int> wholeInt(const nlohmann::json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            return u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                       ? std::optional<int>(int(u))
                       : std::nullopt;
        }
        auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(i);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::trunc(d) == d && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    return std::nullopt;
}

} // namespace

const KeyNameTable& KeyNameTable::macSymbols() {
    return kMacTable;
}
const KeyNameTable& KeyNameTable::linuxNames() {
    return kLinuxTable;
}
const KeyNameTable& KeyNameTable::platform() {
    return kLinuxTable;
}

std::optional<ModifierFamily> VoiceShortcut::family(int keyCode) {
    for (const ModifierKey& k : kModifierKeys)
        if (k.keyCode == keyCode)
            return k.family;
    return std::nullopt;
}

std::uint64_t VoiceShortcut::familyFlag(ModifierFamily f) {
    return kFamilyFlags[static_cast<std::size_t>(f)];
}

std::optional<std::uint64_t> VoiceShortcut::modifierFlag(int keyCode) {
    if (auto f = family(keyCode))
        return familyFlag(*f);
    return std::nullopt;
}

bool VoiceShortcut::isModifierKeyCode(int keyCode) {
    return family(keyCode).has_value();
}

bool VoiceShortcut::isFunctionKeyCode(int keyCode) {
    static constexpr int kFunctionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                            103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    return std::find(std::begin(kFunctionKeys), std::end(kFunctionKeys), keyCode) != std::end(kFunctionKeys);
}

VoiceShortcut VoiceShortcut::normalized(std::span<const int> codes, std::optional<int> keyCode) {
    std::vector<int> kept;
    std::array<bool, 5> seen{};
    for (int code : codes) {
        auto f = family(code);
        if (!f || seen[static_cast<std::size_t>(*f)])
            continue;
        seen[static_cast<std::size_t>(*f)] = true;
        kept.push_back(code);
    }
    std::stable_sort(kept.begin(), kept.end(), [](int a, int b) { return *family(a) < *family(b); });
    return {std::move(kept), keyCode};
}

std::vector<int> VoiceShortcut::modifierKeyCodesFromFlags(std::uint64_t flags) {
    std::vector<int> codes;
    const std::pair<std::uint64_t, int> order[] = {
        {kControlFlag, 59}, {kOptionFlag, 58}, {kShiftFlag, 56}, {kCommandFlag, 55}, {kFnFlag, 63}};
    for (const auto& [flag, code] : order)
        if (flags & flag)
            codes.push_back(code);
    return codes;
}

std::uint64_t VoiceShortcut::requiredFlags() const {
    std::uint64_t flags = 0;
    for (int code : modifierKeyCodes)
        flags |= modifierFlag(code).value_or(0);
    return flags;
}

QString VoiceShortcut::orderedModifierSymbols(std::uint64_t flags, const QString& separator,
                                              const KeyNameTable& names) {
    QStringList parts;
    for (std::size_t i = 0; i < kFamilyFlags.size(); ++i)
        if (flags & kFamilyFlags[i])
            parts << QString::fromUtf8(names.familyNames[i]);
    return parts.join(separator);
}

QString VoiceShortcut::keyLabel(int keyCode, const KeyNameTable& names) {
    for (const auto& [code, label] : names.keyLabelOverrides)
        if (code == keyCode)
            return QString::fromUtf8(label);
    for (const auto& [code, label] : kKeyLabels)
        if (code == keyCode)
            return QString::fromUtf8(label);
    return QStringLiteral("Key") + QString::number(keyCode);
}

QString VoiceShortcut::shortLabel(const KeyNameTable& names) const {
    if (!keyCode) {
        if (modifierKeyCodes.empty())
            return {};
        if (modifierKeyCodes.size() == 1)
            return singleKeyLabel(names, modifierKeyCodes.front(), false);
        return orderedModifierSymbols(requiredFlags(), QString::fromUtf8(names.chordSeparatorShort), names);
    }
    const QString symbols =
        orderedModifierSymbols(requiredFlags(), QString::fromUtf8(names.modifierJoin), names);
    const QString key = keyLabel(*keyCode, names);
    return symbols.isEmpty() ? key : symbols + QString::fromUtf8(names.keySeparatorShort) + key;
}

QString VoiceShortcut::displayName(const KeyNameTable& names) const {
    if (!keyCode) {
        if (modifierKeyCodes.empty())
            return {};
        if (modifierKeyCodes.size() == 1)
            return singleKeyLabel(names, modifierKeyCodes.front(), true);
        return orderedModifierSymbols(requiredFlags(), QString::fromUtf8(names.chordSeparatorLong), names);
    }
    const QString symbols =
        orderedModifierSymbols(requiredFlags(), QString::fromUtf8(names.modifierJoin), names);
    const QString key = keyLabel(*keyCode, names);
    return symbols.isEmpty() ? key : symbols + QString::fromUtf8(names.keySeparatorLong) + key;
}

std::string VoiceShortcut::toJson() const {
    nlohmann::json j = {{"modifierKeyCodes", modifierKeyCodes}};
    if (keyCode)
        j["keyCode"] = *keyCode;
    return j.dump();
}

std::optional<VoiceShortcut> VoiceShortcut::fromJson(std::string_view text) {
    if (jsonNestsDeeperThan(text))
        return std::nullopt;
    const nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    auto codes = j.find("modifierKeyCodes");
    if (codes == j.end() || !codes->is_array())
        return std::nullopt;
    VoiceShortcut s;
    for (const auto& element : *codes) {
        auto code = wholeInt(element);
        if (!code)
            return std::nullopt;
        s.modifierKeyCodes.push_back(*code);
    }
    if (auto key = j.find("keyCode"); key != j.end() && !key->is_null()) {
        s.keyCode = wholeInt(*key);
        if (!s.keyCode)
            return std::nullopt;
    }
    return s;
}

namespace {

using P = VoiceShortcutPreset;

constexpr std::array<VoiceShortcutPreset, 6> kPresets = {P::leftOption, P::rightOption, P::rightCommand,
                                                         P::fnKey,      P::optionSpace, P::controlOption};
constexpr std::array<std::string_view, 6> kPresetNames = {"leftOption", "rightOption", "rightCommand",
                                                          "fnKey",      "optionSpace", "controlOption"};

} // namespace

std::span<const VoiceShortcutPreset> VoiceShortcutPreset::allCases() {
    return kPresets;
}

std::string_view VoiceShortcutPreset::rawValue() const {
    return kPresetNames[static_cast<std::size_t>(m_value)];
}

std::optional<VoiceShortcutPreset> VoiceShortcutPreset::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kPresetNames.size(); ++i)
        if (kPresetNames[i] == raw)
            return kPresets[i];
    return std::nullopt;
}

VoiceShortcut VoiceShortcutPreset::shortcut() const {
    switch (m_value) {
    case leftOption:
        return {{58}, std::nullopt};
    case rightOption:
        return {{61}, std::nullopt};
    case rightCommand:
        return {{54}, std::nullopt};
    case fnKey:
        return {{63}, std::nullopt};
    case optionSpace:
        return {{58}, 49};
    case controlOption:
        return {{59, 58}, std::nullopt};
    }
    return VoiceShortcut::defaultShortcut();
}

std::optional<VoiceShortcutPreset> VoiceShortcutPreset::matching(const VoiceShortcut& s) {
    for (VoiceShortcutPreset p : kPresets) {
        const VoiceShortcut candidate = p.shortcut();
        if (candidate.modifierKeyCodes != s.modifierKeyCodes)
            continue;
        const bool keyMatches = p == optionSpace ? s.keyCode == 49 : !s.keyCode.has_value();
        if (keyMatches)
            return p;
    }
    return std::nullopt;
}

} // namespace pellucast
