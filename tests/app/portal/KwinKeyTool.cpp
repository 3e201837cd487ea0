// Keys typed through KWin's fake input, as a keyboard would:
//   pellucast_kwin_keys press CODE | release CODE | tap CODE | sleep MS ...
// CODE is an evdev key code (56 Left Alt, 47 V); `tap` sends the press and the release in
// one request, so KWin stamps them together. Exits 1 when KWin offers no fake input.
#include "platform/kwin/KwinFakeInput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string why;
    auto input = pellucast::kwin::KwinFakeInput::connect(&why);
    if (!input) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string verb = argv[i];
        const unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (verb == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(value));
        else if (verb == "tap" ? !input->tap(value) : !input->key(value, verb == "press"))
            return 1;
    }
    return 0;
}
