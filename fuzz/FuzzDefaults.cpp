// Shared by every target: libFuzzer caps inputs at 4 KB unless told otherwise, which
// keeps size and nesting faults (a multi-megabyte file, 50,000 nested arrays) out of
// reach. The larger default applies only when the command line sets no -max_len.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kDefaultMaxLen = "-max_len=8388608"; // 8 MiB

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::string_view((*argv)[i]).starts_with("-max_len="))
            return 0;
    // libFuzzer parses the flags after this call, so the extended vector must outlive it.
    static std::vector<char*> extended;
    extended.assign(*argv, *argv + *argc);
    extended.insert(extended.begin() + 1, const_cast<char*>(kDefaultMaxLen));
    extended.push_back(nullptr);
    *argv = extended.data();
    *argc += 1;
    return 0;
}
