// The paste keys looked up in real keymaps, compiled by xkbcommon from the layout names a
// desktop stores, in the text form a compositor hands to its clients.
#include "platform/kwin/KeymapLookup.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using pellucast::kwin::evdevCodesFor;
using pellucast::kwin::WantedKey;

std::string keymapText(const char* layout, const char* variant) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    const xkb_rule_names names{"evdev", "pc105", layout, variant, nullptr};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    if (!keymap)
        return {};
    std::unique_ptr<char, decltype(&free)> text(
        xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &free);
    // As sent over the wire: with its terminating NUL.
    return std::string(text.get(), std::strlen(text.get()) + 1);
}

const std::vector<WantedKey> kCtrlShiftV{
    {XKB_KEY_Control_L, KEY_LEFTCTRL}, {XKB_KEY_Shift_L, KEY_LEFTSHIFT}, {XKB_KEY_v, KEY_V}};

struct Case {
    const char* layout;
    const char* variant;
    unsigned group;
    std::vector<unsigned> expected; // Control, Shift, v
};

TEST(KeymapLookup, FindsThePasteKeysInTheActiveLayout) {
    const std::vector<Case> cases{
        {"us", "", 0, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}},
        // Dvorak types v on the key a US keyboard labels with the full stop.
        {"us", "dvorak", 0, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_DOT}},
        {"de", "", 0, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}},
        {"fr", "azerty", 0, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}},
        // Cyrillic first: the key that types v in the Latin layout, where Qt and GTK look
        // for a shortcut's letter.
        {"ru,us", ",", 0, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}},
        {"ru,us", ",", 1, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}},
        // Two Latin layouts: the active one decides.
        {"us,us", ",dvorak", 0, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V}},
        {"us,us", ",dvorak", 1, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_DOT}},
        {"us,us", "dvorak,", 0, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_DOT}},
        // A group past the last layout wraps round, as in xkb.
        {"us,us", "dvorak,", 2, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_DOT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + "(" + c.variant + ") group " + std::to_string(c.group));
        const std::string text = keymapText(c.layout, c.variant);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(evdevCodesFor(text, c.group, kCtrlShiftV), c.expected);
    }
}

TEST(KeymapLookup, FallsBackToTheUsPlaceWithoutAKeymapOrKey) {
    const std::vector<WantedKey> wanted{{XKB_KEY_v, KEY_V}, {XKB_KEY_Insert, KEY_INSERT}};
    EXPECT_EQ(evdevCodesFor("", 0, wanted), (std::vector<unsigned>{KEY_V, KEY_INSERT}));
    EXPECT_EQ(evdevCodesFor("xkb_keymap { broken", 0, wanted), (std::vector<unsigned>{KEY_V, KEY_INSERT}));
    // Greek has no Latin v in any layout of this keymap.
    EXPECT_EQ(evdevCodesFor(keymapText("gr", ""), 0, wanted), (std::vector<unsigned>{KEY_V, KEY_INSERT}));
}

} // namespace
