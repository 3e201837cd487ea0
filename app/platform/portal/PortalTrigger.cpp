#include "platform/portal/PortalTrigger.h"

#include <utility>

namespace pellucast::portal {
namespace {

// Portable key code -> XKB keysym name of the key on a US layout. Triggers name the
// key by its symbol; portals map it back through the user's layout.
constexpr std::pair<int, const char*> kKeyNames[] = {
    {0, "a"},           {11, "b"},          {8, "c"},           {2, "d"},          {14, "e"},
    {3, "f"},           {5, "g"},           {4, "h"},           {34, "i"},         {38, "j"},
    {40, "k"},          {37, "l"},          {46, "m"},          {45, "n"},         {31, "o"},
    {35, "p"},          {12, "q"},          {15, "r"},          {1, "s"},          {17, "t"},
    {32, "u"},          {9, "v"},           {13, "w"},          {7, "x"},          {16, "y"},
    {6, "z"},           {29, "0"},          {18, "1"},          {19, "2"},         {20, "3"},
    {21, "4"},          {23, "5"},          {22, "6"},          {26, "7"},         {28, "8"},
    {25, "9"},          {27, "minus"},      {24, "equal"},      {33, "bracketleft"},
    {30, "bracketright"}, {41, "semicolon"}, {39, "apostrophe"}, {50, "grave"},
    {42, "backslash"},  {43, "comma"},      {47, "period"},     {44, "slash"},     {49, "space"},
    {36, "Return"},     {48, "Tab"},        {51, "BackSpace"},  {53, "Escape"},    {117, "Delete"},
    {114, "Insert"},    {115, "Home"},      {119, "End"},       {116, "Prior"},    {121, "Next"},
    {123, "Left"},      {124, "Right"},     {125, "Down"},      {126, "Up"},       {122, "F1"},
    {120, "F2"},        {99, "F3"},         {118, "F4"},        {96, "F5"},        {97, "F6"},
    {98, "F7"},         {100, "F8"},        {101, "F9"},        {109, "F10"},      {103, "F11"},
    {111, "F12"},       {105, "Print"},     {107, "Scroll_Lock"}, {113, "Pause"},  {110, "Menu"},
    {54, "Super_R"},    {55, "Super_L"},    {56, "Shift_L"},    {58, "Alt_L"},     {59, "Control_L"},
    {60, "Shift_R"},    {61, "Alt_R"},      {62, "Control_R"},
};

} // namespace

std::optional<std::string> xkbKeyName(int portableKeyCode) {
    for (auto [code, name] : kKeyNames)
        if (code == portableKeyCode)
            return std::string(name);
    return std::nullopt;
}

std::optional<std::string> portalTrigger(const VoiceShortcut& shortcut) {
    if (!shortcut.keyCode) {
        // Portals bind a key, so a modifier alone is written as that key; a chord of
        // modifiers has no key to bind.
        if (shortcut.modifierKeyCodes.size() != 1)
            return std::nullopt;
        return xkbKeyName(shortcut.modifierKeyCodes.front());
    }
    const auto key = xkbKeyName(*shortcut.keyCode);
    if (!key || VoiceShortcut::isModifierKeyCode(*shortcut.keyCode))
        return std::nullopt;
    const std::uint64_t families = shortcut.requiredFlags();
    if (families & VoiceShortcut::kFnFlag)
        return std::nullopt;
    std::string trigger;
    constexpr std::pair<std::uint64_t, const char*> kPrefixes[] = {
        {VoiceShortcut::kControlFlag, "CTRL+"},
        {VoiceShortcut::kOptionFlag, "ALT+"},
        {VoiceShortcut::kShiftFlag, "SHIFT+"},
        {VoiceShortcut::kCommandFlag, "LOGO+"},
    };
    for (auto [flag, prefix] : kPrefixes)
        if (families & flag)
            trigger += prefix;
    return trigger + *key;
}

} // namespace pellucast::portal
