#include "platform/FailureTexts.h"

#include <array>

namespace pellucast::platform::failure {

namespace {

constexpr std::array kAll = {
    audioLoop,
    audioContext,
    soundServerUnreachable,
    audioLoopStart,
    soundServerSilent,
    captureFormat,
    recordingStream,
    recordingStart,
    recordingStreamSilent,
    microphoneGone,
    inputQuery,
    inputQuerySilent,
    noModel,
    noPocketSphinxModel,
    noSherpaModel,
    modelConfiguration,
    modelLoad,
    recogniserBusy,
    decodingFailed,
    utteranceStart,
    utteranceEnd,
    runtimeMissing,
    runtimeLoad,
    runtimeVersion,
    runtimeIncomplete,
    modelRoleMissing,
    modelFileMissing,
    modelFileLoad,
    modelFileLoadUnexplained,
    modelRefused,
    vadMissing,
    vadLoad,
    vadLoadUnexplained,
    vadRefused,
};

} // namespace

std::span<const char* const> all() {
    return kAll;
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments) {
    std::string out;
    auto next = arguments.begin();
    for (std::size_t at = 0;;) {
        const std::size_t mark = text.find("%@", at);
        out.append(text.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
        if (mark == std::string_view::npos)
            return out;
        if (next != arguments.end())
            out.append(*next++);
        at = mark + 2;
    }
}

} // namespace pellucast::platform::failure
