#include "platform/x11/X11KeyCodes.h"
#include "settings/VoiceShortcut.h"

#include <gtest/gtest.h>

namespace pellucast::x11 {
namespace {

TEST(X11KeyCodes, PositionalKeysMapToPortableCodes) {
    struct Row {
        unsigned x;
        int portable;
    };
    // X keycodes as a pc105 keyboard reports them (evdev + 8).
    const Row rows[] = {
        {9, 53},   {65, 49},  {64, 58},  {108, 61},  {37, 59},   {105, 62},  {50, 56},   {62, 60},
        {133, 55}, {134, 54}, {66, 57},  {38, 0},    {24, 12},   {52, 6},    {19, 29},   {10, 18},
        {36, 36},  {23, 48},  {22, 51},  {119, 117}, {113, 123}, {114, 124}, {111, 126}, {116, 125},
        {67, 122}, {76, 109}, {95, 103}, {96, 111},  {49, 50},   {94, 10},   {104, 76},  {472, 63},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(portableKeyCodeFromX11(r.x), r.portable) << "X keycode " << r.x;
        EXPECT_EQ(x11KeycodeFromPortable(r.portable), r.x) << "portable " << r.portable;
    }
}

TEST(X11KeyCodes, UnknownCodesMapToNoKey) {
    for (unsigned x : {0u, 7u, 8u, 93u, 255u, 473u, 100000u})
        EXPECT_EQ(portableKeyCodeFromX11(x), std::nullopt) << x;
    for (int p : {-1, 52, 127, 128, 1000})
        EXPECT_EQ(x11KeycodeFromPortable(p), std::nullopt) << p;
}

TEST(X11KeyCodes, ReverseLeadsBackForEveryMappedCode) {
    int mapped = 0;
    for (unsigned x = 0; x < 512; ++x) {
        if (auto p = portableKeyCodeFromX11(x)) {
            ++mapped;
            EXPECT_EQ(x11KeycodeFromPortable(*p), x) << x;
        }
    }
    EXPECT_GT(mapped, 100);
}

// A shortcut recorded from a key the label table names must be reachable on X.
TEST(X11KeyCodes, EveryLabelledKeyHasAnXKeycode) {
    for (int code = 0; code < 128; ++code) {
        const bool labelled = VoiceShortcut::isModifierKeyCode(code) ||
                              !VoiceShortcut::keyLabel(code, KeyNameTable::linuxNames()).startsWith("Key");
        if (labelled) {
            EXPECT_TRUE(x11KeycodeFromPortable(code).has_value()) << code;
        }
    }
}

} // namespace
} // namespace pellucast::x11
