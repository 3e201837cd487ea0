// Taps a key on the X server with the timing kept by the server, for the desktop
// scripts: every press and release goes out at once with XTest's delay, so a busy
// machine can neither stretch a short tap into a hold nor the gap of a double tap past
// the double-tap window (as sleeps between separate xdotool calls can).
//
//   pellucast_key_taps KEY [TAPS [HOLD_MS [GAP_MS]]]
//
// KEY is a keysym name (Alt_L, Escape) or a key code (108). One tap by default, held
// 40 ms, taps 120 ms apart. Returns once the server has played every event.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

unsigned long number(const char* text, const char* what) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') {
        std::fprintf(stderr, "pellucast_key_taps: %s must be a number, not '%s'\n", what, text);
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: pellucast_key_taps KEY [TAPS [HOLD_MS [GAP_MS]]]\n");
        return 2;
    }
    const unsigned long taps = argc > 2 ? number(argv[2], "TAPS") : 1;
    const unsigned long holdMs = argc > 3 ? number(argv[3], "HOLD_MS") : 40;
    const unsigned long gapMs = argc > 4 ? number(argv[4], "GAP_MS") : 120;

    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "pellucast_key_taps: cannot open the display '%s'\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) {
        std::fprintf(stderr, "pellucast_key_taps: the X server has no XTest extension\n");
        return 1;
    }

    const std::string key = argv[1];
    KeyCode code = 0;
    if (key.find_first_not_of("0123456789") == std::string::npos)
        code = static_cast<KeyCode>(number(argv[1], "KEY"));
    else if (const KeySym sym = XStringToKeysym(key.c_str()); sym != NoSymbol)
        code = XKeysymToKeycode(display.get(), sym);
    if (code == 0) {
        std::fprintf(stderr, "pellucast_key_taps: no key '%s' on this keyboard\n", argv[1]);
        return 1;
    }

    for (unsigned long i = 0; i < taps; ++i) {
        XTestFakeKeyEvent(display.get(), code, True, i == 0 ? CurrentTime : gapMs);
        XTestFakeKeyEvent(display.get(), code, False, holdMs);
    }
    XSync(display.get(), False);
    return 0;
}
