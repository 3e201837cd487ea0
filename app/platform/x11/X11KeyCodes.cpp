#include "platform/x11/X11KeyCodes.h"

#include <array>
#include <utility>

namespace pellucast::x11 {
namespace {

// {evdev code, portable code}. PC keys without a Mac counterpart take the one Apple
// gives them on a PC keyboard: Print Screen/Scroll Lock/Pause are F13/F14/F15, Insert
// is Help, Num Lock is the keypad's Clear, Menu is the contextual-menu key. The real
// F13-F15 are left out so that the table stays one-to-one.
constexpr std::pair<unsigned, int> kEvdevToPortable[] = {
    {1, 53}, // Esc
    {2, 18},
    {3, 19},
    {4, 20},
    {5, 21},
    {6, 23},
    {7, 22},
    {8, 26},
    {9, 28},
    {10, 25},
    {11, 29}, // 1..9, 0
    {12, 27},
    {13, 24},
    {14, 51},
    {15, 48}, // - = Backspace Tab
    {16, 12},
    {17, 13},
    {18, 14},
    {19, 15},
    {20, 17},
    {21, 16},
    {22, 32},
    {23, 34},
    {24, 31},
    {25, 35},
    {26, 33},
    {27, 30},
    {28, 36}, // Q..P [ ] Return
    {29, 59}, // Left Ctrl
    {30, 0},
    {31, 1},
    {32, 2},
    {33, 3},
    {34, 5},
    {35, 4},
    {36, 38},
    {37, 40},
    {38, 37},
    {39, 41},
    {40, 39},
    {41, 50}, // A..L ; ' `
    {42, 56}, // Left Shift
    {43, 42},
    {44, 6},
    {45, 7},
    {46, 8},
    {47, 9},
    {48, 11},
    {49, 45},
    {50, 46},
    {51, 43},
    {52, 47},
    {53, 44}, // \ Z..M , . /
    {54, 60}, // Right Shift
    {55, 67}, // Keypad *
    {56, 58}, // Left Alt
    {57, 49}, // Space
    {58, 57}, // Caps Lock
    {59, 122},
    {60, 120},
    {61, 99},
    {62, 118},
    {63, 96},
    {64, 97},
    {65, 98},
    {66, 100},
    {67, 101},
    {68, 109}, // F1..F10
    {69, 71},  // Num Lock = Clear
    {70, 107}, // Scroll Lock = F14
    {71, 89},
    {72, 91},
    {73, 92},
    {74, 78},
    {75, 86},
    {76, 87},
    {77, 88},
    {78, 69},
    {79, 83},
    {80, 84},
    {81, 85},
    {82, 82},
    {83, 65}, // keypad 7 8 9 - 4 5 6 + 1 2 3 0 .
    {86, 10}, // the ISO key beside Left Shift
    {87, 103},
    {88, 111}, // F11 F12
    {89, 94},  // JIS Ro (underscore)
    {92, 104}, // Henkan = Kana
    {94, 102}, // Muhenkan = Eisu
    {95, 95},  // keypad JIS comma
    {96, 76},  // keypad Enter
    {97, 62},  // Right Ctrl
    {98, 75},  // keypad /
    {99, 105}, // Print Screen = F13
    {100, 61}, // Right Alt (AltGr)
    {102, 115},
    {103, 126},
    {104, 116},
    {105, 123},
    {106, 124},
    {107, 119},
    {108, 125},
    {109, 121},
    {110, 114},
    {111, 117}, // Home Up PgUp Left Right End Down PgDn Insert=Help Delete
    {113, 74},
    {114, 73},
    {115, 72},  // Mute VolumeDown VolumeUp
    {117, 81},  // keypad =
    {119, 113}, // Pause = F15
    {124, 93},  // JIS Yen
    {125, 55},  // Left Super
    {126, 54},  // Right Super
    {127, 110}, // Menu
    {186, 106},
    {187, 64},
    {188, 79},
    {189, 80},
    {190, 90}, // F16..F20
    // Fn: only the kernel reports it (an X keycode above 255 never reaches X clients),
    // kept so that an evdev backend shares the table.
    {464, 63},
};

constexpr unsigned kEvdevOffset = 8;
constexpr unsigned kMaxXKeycode = 464 + kEvdevOffset;

struct Tables {
    std::array<short, kMaxXKeycode + 1> fromX{};
    std::array<short, 128> toX{};
};

constexpr Tables makeTables() {
    Tables t;
    t.fromX.fill(-1);
    t.toX.fill(-1);
    for (auto [evdev, portable] : kEvdevToPortable) {
        t.fromX[evdev + kEvdevOffset] = static_cast<short>(portable);
        t.toX[static_cast<unsigned>(portable)] = static_cast<short>(evdev + kEvdevOffset);
    }
    return t;
}

constexpr Tables kTables = makeTables();

constexpr bool isOneToOne() {
    int mapped = 0;
    for (short x : kTables.toX)
        mapped += x >= 0 ? 1 : 0;
    return mapped == static_cast<int>(std::size(kEvdevToPortable));
}
static_assert(isOneToOne(), "two keys share a portable code");

} // namespace

std::optional<int> portableKeyCodeFromX11(unsigned xKeycode) {
    if (xKeycode >= kTables.fromX.size() || kTables.fromX[xKeycode] < 0)
        return std::nullopt;
    return kTables.fromX[xKeycode];
}

std::optional<unsigned> x11KeycodeFromPortable(int portableKeyCode) {
    if (portableKeyCode < 0 || static_cast<unsigned>(portableKeyCode) >= kTables.toX.size() ||
        kTables.toX[static_cast<unsigned>(portableKeyCode)] < 0)
        return std::nullopt;
    return static_cast<unsigned>(kTables.toX[static_cast<unsigned>(portableKeyCode)]);
}

} // namespace pellucast::x11
