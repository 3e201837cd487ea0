#include "platform/kwin/KeymapLookup.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace pellucast::kwin {

namespace {
// xkb keycodes are evdev codes shifted by 8 (the X11 convention the keymaps keep).
constexpr unsigned kEvdevOffset = 8;

struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

bool typesAtLevel0(xkb_keymap* keymap, xkb_keycode_t code, xkb_layout_index_t layout, std::uint32_t keysym) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, code);
    if (layouts == 0)
        return false;
    // A key with fewer layouts than the keymap repeats its last ones, as xkb's default
    // out-of-range handling does (wrap).
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap, code, layout % layouts, 0, &syms);
    return n == 1 && syms[0] == keysym;
}

std::optional<unsigned> find(xkb_keymap* keymap, xkb_layout_index_t layout, const WantedKey& want) {
    // The US position first, so that a layout with the key in two places keeps the usual one.
    if (typesAtLevel0(keymap, want.usEvdevCode + kEvdevOffset, layout, want.keysym))
        return want.usEvdevCode;
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t code = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), kEvdevOffset);
         code <= max; ++code)
        if (typesAtLevel0(keymap, code, layout, want.keysym))
            return code - kEvdevOffset;
    return std::nullopt;
}
} // namespace

std::vector<unsigned> evdevCodesFor(std::string_view keymapText, unsigned group,
                                    std::span<const WantedKey> wanted) {
    std::vector<unsigned> codes;
    codes.reserve(wanted.size());
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    std::unique_ptr<xkb_keymap, KeymapFree> keymap;
    if (context && !keymapText.empty()) {
        xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
        // The compositor's text ends in a NUL, which the buffer form must not see.
        while (!keymapText.empty() && keymapText.back() == '\0')
            keymapText.remove_suffix(1);
        keymap.reset(xkb_keymap_new_from_buffer(context.get(), keymapText.data(), keymapText.size(),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    const xkb_layout_index_t layouts = keymap ? xkb_keymap_num_layouts(keymap.get()) : 0;
    for (const WantedKey& want : wanted) {
        std::optional<unsigned> code;
        if (layouts > 0) {
            const xkb_layout_index_t active = group % layouts;
            code = find(keymap.get(), active, want);
            for (xkb_layout_index_t other = 0; !code && other < layouts; ++other)
                if (other != active)
                    code = find(keymap.get(), other, want);
        }
        // No layout has the key (or there is no usable keymap): the US place is the best
        // guess left, and on a US-like layout it is right.
        codes.push_back(code.value_or(want.usEvdevCode));
    }
    return codes;
}

} // namespace pellucast::kwin
