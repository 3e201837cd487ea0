#pragma once

// The platform's failures that reach the user (on the recording indicator, in the
// settings), in English with "%@" where a name, a path or a library's own reason goes.
// Each text is also a key of the interface's translation tables: the interface shows a
// failure through `Loc::reverse`, which finds the text a filled failure came from and
// shows it in the user's language. The platform stays free of the interface's
// localisation, and the texts cannot drift from the keys because both are these.
//
// Thread contract: any thread (constants and a pure function).

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace pellucast::platform::failure {

// Sound server (PulseAudio or PipeWire's pulse server); "%@" is libpulse's reason.
inline constexpr const char* audioLoop = "Cannot create the audio mainloop (%@)";
inline constexpr const char* audioContext = "Cannot create the audio context (%@)";
inline constexpr const char* soundServerUnreachable = "Cannot connect to the sound server (%@)";
inline constexpr const char* audioLoopStart = "Cannot start the audio mainloop (%@)";
inline constexpr const char* soundServerSilent = "The sound server did not answer (%@)";
inline constexpr const char* captureFormat = "Unsupported capture format (%@)";
inline constexpr const char* recordingStream = "Cannot create the recording stream (%@)";
inline constexpr const char* recordingStart = "Cannot start recording (%@)";
inline constexpr const char* recordingStreamSilent =
    "The sound server did not open the recording stream (%@)";
inline constexpr const char* microphoneGone = "The microphone was disconnected";
inline constexpr const char* inputQuery = "Cannot query the audio input (%@)";
inline constexpr const char* inputQuerySilent = "The sound server did not describe the audio input (%@)";

// Recognisers; "%@" is the locale, then a path.
inline constexpr const char* noModel = "No speech model for %@ is installed";
inline constexpr const char* noPocketSphinxModel =
    "No speech model for %@ is installed, and PocketSphinx models come only from the system's packages or "
    "the Pellucast models folder";
inline constexpr const char* noSherpaModel = "No speech model for %@ is installed; get its voice pack in the "
                                             "settings or with \"pellucast models install "
                                             "%@\" (English comes from scripts/install-deps.sh)";
inline constexpr const char* modelConfiguration = "Cannot configure the speech model for %@";
inline constexpr const char* modelLoad = "Cannot load the speech model for %@ from %@";
inline constexpr const char* recogniserBusy = "The speech recogniser is already in use";
inline constexpr const char* decodingFailed = "Speech recognition failed while decoding audio";
inline constexpr const char* utteranceStart = "Speech recognition could not start";
inline constexpr const char* utteranceEnd = "Speech recognition failed to finish an utterance";

// The sherpa-onnx runtime and its model files; "%@" is a file or folder, then the
// loader's reason or a version.
inline constexpr const char* runtimeMissing = "The speech runtime %@ is not installed";
inline constexpr const char* runtimeLoad = "Cannot load the speech runtime %@: %@";
inline constexpr const char* runtimeVersion =
    "The speech runtime %@ is version %@, but Pellucast needs exactly %@; run scripts/install-deps.sh to "
    "install it";
inline constexpr const char* runtimeIncomplete = "The speech runtime %@ lacks %@";
inline constexpr const char* modelRoleMissing = "The speech model names no %@ file";
inline constexpr const char* modelFileMissing = "The speech model file %@ is missing";
inline constexpr const char* modelFileLoad = "Cannot load the speech model %@: %@";
inline constexpr const char* modelFileLoadUnexplained = "Cannot load the speech model %@";
inline constexpr const char* modelRefused = "The speech runtime refused the model files of %@";
inline constexpr const char* vadMissing = "The voice activity model %@ is missing";
inline constexpr const char* vadLoad = "Cannot load the voice activity model %@: %@";
inline constexpr const char* vadLoadUnexplained = "Cannot load the voice activity model %@";
inline constexpr const char* vadRefused = "The speech runtime refused the voice activity model %@";

/// Every text above.
std::span<const char* const> all();

/// `text` with its "%@" replaced by `arguments` in order (a missing argument leaves
/// nothing, as the interface's own filling does).
std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments);

} // namespace pellucast::platform::failure
