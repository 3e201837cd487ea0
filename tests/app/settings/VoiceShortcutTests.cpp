#include "settings/Loc.h"
#include "settings/VoiceShortcut.h"

#include "TestSupport.h"

namespace pellucast {
namespace {

using Codes = std::vector<int>;

const KeyNameTable& mac = KeyNameTable::macSymbols();
const KeyNameTable& lin = KeyNameTable::linuxNames();

std::string s(const QString& q) {
    return q.toStdString();
}

TEST(VoiceShortcut, NormalizedKeepsTheFirstOfEachFamilyInFamilyOrder) {
    struct Case {
        Codes in;
        std::optional<int> key;
        Codes out;
    } cases[] = {
        {{61, 58, 55, 59, 57, 0}, std::nullopt, {59, 61, 55}},
        {{}, 49, {}},
        {{58, 61}, std::nullopt, {58}},
        {{55, 56, 58, 59, 63}, std::nullopt, {63, 59, 58, 56, 55}},
        {{54, 62}, 58, {62, 54}}, // the key passes unchanged, even a modifier code
    };
    for (const Case& c : cases) {
        const VoiceShortcut n = VoiceShortcut::normalized(c.in, c.key);
        EXPECT_EQ(n.modifierKeyCodes, c.out);
        EXPECT_EQ(n.keyCode, c.key);
    }
}

TEST(VoiceShortcut, ModifierFlagsAndCodes) {
    EXPECT_EQ(VoiceShortcut::modifierFlag(54), 0x100000u);
    EXPECT_EQ(VoiceShortcut::modifierFlag(60), 0x20000u);
    EXPECT_EQ(VoiceShortcut::modifierFlag(61), 0x80000u);
    EXPECT_EQ(VoiceShortcut::modifierFlag(62), 0x40000u);
    EXPECT_EQ(VoiceShortcut::modifierFlag(63), 0x800000u);
    EXPECT_EQ(VoiceShortcut::modifierFlag(57), std::nullopt);
    EXPECT_EQ(VoiceShortcut::modifierFlag(49), std::nullopt);
    for (int code = -1; code < 130; ++code)
        EXPECT_EQ(VoiceShortcut::isModifierKeyCode(code), code >= 54 && code <= 63 && code != 57) << code;

    EXPECT_EQ(VoiceShortcut::modifierKeyCodesFromFlags(0x9E0000), (Codes{59, 58, 56, 55, 63}));
    EXPECT_EQ(VoiceShortcut::modifierKeyCodesFromFlags(0x120000 | 0x100), (Codes{56, 55}));
    EXPECT_EQ((VoiceShortcut{{59, 58, 57}, std::nullopt}.requiredFlags()), 0xC0000u);
}

TEST(VoiceShortcut, LabelsInBothNameTables) {
    struct Case {
        Codes codes;
        std::optional<int> key;
        const char* macLong;
        const char* macShort;
        const char* linuxLong;
        const char* linuxShort;
    } cases[] = {
        {{58}, std::nullopt, "Left ⌥ Option", "Left ⌥", "Left Alt", "Left Alt"},
        {{54}, std::nullopt, "Right ⌘ Command", "Right ⌘", "Right Super", "Right Super"},
        {{62}, std::nullopt, "Right ⌃ Control", "Right ⌃", "Right Ctrl", "Right Ctrl"},
        {{60}, std::nullopt, "Right ⇧ Shift", "Right ⇧", "Right Shift", "Right Shift"},
        {{63}, std::nullopt, "Fn / Globe", "Fn", "Fn", "Fn"},
        {{57}, std::nullopt, "Key 57", "Key 57", "Key 57", "Key 57"},
        {{}, std::nullopt, "", "", "", ""},
        {{}, 49, "Space", "Space", "Space", "Space"},
        {{63, 59}, std::nullopt, "Fn + ⌃", "Fn+⌃", "Fn + Ctrl", "Fn+Ctrl"},
        {{59, 58}, std::nullopt, "⌃ + ⌥", "⌃+⌥", "Ctrl + Alt", "Ctrl+Alt"},
        {{59, 58}, 0, "⌃⌥ A", "⌃⌥A", "Ctrl+Alt+A", "Ctrl+Alt+A"},
        {{58}, 49, "⌥ Space", "⌥Space", "Alt+Space", "Alt+Space"},
        {{56, 55}, 36, "⇧⌘ ↩", "⇧⌘↩", "Shift+Super+Return", "Shift+Super+Return"},
        {{63}, 123, "Fn ←", "Fn←", "Fn+Left", "Fn+Left"},
        {{57}, 10, "Key10", "Key10", "Key10", "Key10"}, // 57 has no family: no symbols
    };
    for (const Case& c : cases) {
        const VoiceShortcut v{c.codes, c.key};
        EXPECT_EQ(s(v.displayName(mac)), c.macLong);
        EXPECT_EQ(s(v.shortLabel(mac)), c.macShort);
        EXPECT_EQ(s(v.displayName(lin)), c.linuxLong);
        EXPECT_EQ(s(v.shortLabel(lin)), c.linuxShort);
    }
    EXPECT_EQ(&KeyNameTable::platform(), &lin);
}

TEST(VoiceShortcut, KeyLabels) {
    struct Case {
        int code;
        const char* mac;
        const char* linuxLabel;
    } cases[] = {
        {0, "A", "A"},          {46, "M", "M"},      {22, "6", "6"},         {23, "5", "5"},
        {42, "\\", "\\"},       {50, "`", "`"},      {36, "↩", "Return"},    {48, "⇥", "Tab"},
        {51, "⌫", "Backspace"}, {53, "Esc", "Esc"},  {117, "⌦", "Delete"},   {126, "↑", "Up"},
        {122, "F1", "F1"},      {111, "F12", "F12"}, {10, "Key10", "Key10"}, {57, "Key57", "Key57"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s(VoiceShortcut::keyLabel(c.code, mac)), c.mac) << c.code;
        EXPECT_EQ(s(VoiceShortcut::keyLabel(c.code, lin)), c.linuxLabel) << c.code;
    }
}

class TranslatedLabels : public test::IsolatedSettings {};

TEST_F(TranslatedLabels, SingleKeyLabelsAreLookedUpButKeyNamesAreNot) {
    test::writeFile(langPath("fr"), R"({"Left ⌥ Option": "⌥ Option gauche", "Left Alt": "Alt gauche",
        "Key %@": "Touche %@", "Left ⌥": "⌥ gauche", "Space": "Espace"})");
    Loc::choose("fr");
    EXPECT_EQ(s(VoiceShortcut::defaultShortcut().displayName(mac)), "⌥ Option gauche");
    EXPECT_EQ(s(VoiceShortcut::defaultShortcut().shortLabel(mac)), "⌥ gauche");
    EXPECT_EQ(s(VoiceShortcut::defaultShortcut().displayName(lin)), "Alt gauche");
    EXPECT_EQ(s((VoiceShortcut{{57}, std::nullopt}.displayName())), "Touche 57");
    EXPECT_EQ(s((VoiceShortcut{{57}, std::nullopt}.shortLabel())), "Key 57");
    EXPECT_EQ(s((VoiceShortcut{{58}, 49}.displayName())), "Alt+Space");
    Loc::choose("auto");
}

TEST(VoiceShortcut, JsonRoundTripAndStrictDecoding) {
    EXPECT_EQ((VoiceShortcut{{58}, 49}.toJson()), R"({"keyCode":49,"modifierKeyCodes":[58]})");
    EXPECT_EQ(VoiceShortcut::defaultShortcut().toJson(), R"({"modifierKeyCodes":[58]})");

    struct Case {
        const char* json;
        std::optional<VoiceShortcut> expected;
    } cases[] = {
        {R"({"modifierKeyCodes":[58]})", VoiceShortcut{{58}, std::nullopt}},
        {R"({"keyCode":49, "modifierKeyCodes":[58]})", VoiceShortcut{{58}, 49}},
        {R"({"modifierKeyCodes":[59,58],"keyCode":null})", VoiceShortcut{{59, 58}, std::nullopt}},
        {R"({"modifierKeyCodes":[],"keyCode":49,"extra":"x"})", VoiceShortcut{{}, 49}},
        {R"({"modifierKeyCodes":[58.0]})", VoiceShortcut{{58}, std::nullopt}},
        {R"({"keyCode":49})", std::nullopt},
        {R"({"modifierKeyCodes":[58.5]})", std::nullopt},
        {R"({"modifierKeyCodes":["58"]})", std::nullopt},
        {R"({"modifierKeyCodes":[true]})", std::nullopt},
        {R"({"modifierKeyCodes":58})", std::nullopt},
        {R"({"modifierKeyCodes":[58],"keyCode":"49"})", std::nullopt},
        {R"({"modifierKeyCodes":[99999999999]})", std::nullopt},
        {R"([58])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceShortcut::fromJson(c.json), c.expected) << c.json;
}

TEST(VoiceShortcutPreset, ShortcutsLabelsAndMatching) {
    using P = VoiceShortcutPreset;
    const char* macLabels[] = {"Left ⌥ Option", "Right ⌥ Option", "Right ⌘ Command",
                               "Fn / Globe",    "⌥ Space",        "⌃ + ⌥"};
    const char* linuxLabels[] = {"Left Alt", "Right Alt", "Right Super", "Fn", "Alt+Space", "Ctrl + Alt"};
    ASSERT_EQ(P::allCases().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const P p = P::allCases()[i];
        EXPECT_EQ(P::fromRawValue(p.rawValue()), p);
        EXPECT_EQ(s(p.displayName(mac)), macLabels[i]);
        EXPECT_EQ(s(p.displayName(lin)), linuxLabels[i]);
        EXPECT_EQ(P::matching(p.shortcut()), p);
    }
    EXPECT_EQ(P::fromRawValue("LeftOption"), std::nullopt);
    EXPECT_EQ((P{P::controlOption}.shortcut()), (VoiceShortcut{{59, 58}, std::nullopt}));

    EXPECT_EQ(P::matching({{58}, 0}), std::nullopt);
    EXPECT_EQ(P::matching({{61}, 49}), std::nullopt);
    EXPECT_EQ(P::matching({{58, 59}, std::nullopt}), std::nullopt); // same codes, other order
    EXPECT_EQ(P::matching({{55}, std::nullopt}), std::nullopt);
    EXPECT_EQ(P::matching({{}, std::nullopt}), std::nullopt);
}

} // namespace
} // namespace pellucast
