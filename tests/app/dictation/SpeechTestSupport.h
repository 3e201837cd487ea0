#pragma once

// The LibriVox recordings of pocketsphinx-testdata, their transcriptions, and word
// error counting for the recognition tests.

#include "QtTestSupport.h"

#include "dictation/SpeechEngine.h"
#include "platform/WavFileSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace pellucast::test {

namespace fs = std::filesystem;

inline const fs::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

/// Lowercased words without punctuation ("ill-disposed" is two words, "Mr." is "mister").
inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
            out.push_back(w == "mr" ? "mister" : w == "mrs" ? "missus" : w);
            w.clear();
        }
    }
    return out;
}

inline std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// "<s> he was not ... </s> (file-id)" lines, by file id.
inline std::map<std::string, std::string> transcriptions() {
    std::map<std::string, std::string> out;
    std::ifstream in(kLibrivox / "transcription");
    for (std::string line; std::getline(in, line);) {
        auto open = line.rfind('(');
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string text = line.substr(0, open);
        for (const char* marker : {"<s>", "</s>"})
            if (auto at = text.find(marker); at != std::string::npos)
                text.erase(at, std::string(marker).size());
        out[line.substr(open + 1, close - open - 1)] = text;
    }
    return out;
}

inline void writeWav(const fs::path& path, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

inline std::vector<float> readWav(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    if (f) {
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
    }
    return samples;
}

/// A sound file played as fast as it is taken through a speech engine on `recognizer`.
inline platform::Result<SpeechSessionResult> transcribeFile(std::shared_ptr<platform::Recognizer> recognizer,
                                                            const fs::path& wav,
                                                            const std::string& locale = "en-US",
                                                            std::vector<std::string> terms = {}) {
    std::atomic<bool> played{false};
    auto source = std::make_shared<platform::WavFileSource>(
        wav.string(), platform::WavFileSource::Pacing::asFastAsPossible, [&] { played = true; });
    SpeechEngine engine(source, std::move(recognizer));
    std::optional<SpeechError> startError;
    bool started = false;
    engine.start(locale, std::move(terms), [&](std::optional<SpeechError> e) {
        startError = e;
        started = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return started; }, std::chrono::seconds(120)));
    if (startError)
        return *startError;
    EXPECT_TRUE(pumpUntil([&] { return played.load(); }, std::chrono::seconds(120)));
    std::optional<platform::Result<SpeechSessionResult>> outcome;
    engine.stopAndFinalize([&](platform::Result<SpeechSessionResult> r) { outcome = r; });
    EXPECT_TRUE(pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(300)));
    return outcome.value_or(platform::Error{"test", -1, "timed out"});
}

/// Word errors of the whole LibriVox set, and the number of reference words.
inline std::pair<std::size_t, std::size_t> librivoxErrors(std::shared_ptr<platform::Recognizer> recognizer) {
    std::size_t errors = 0, total = 0;
    const auto reference = transcriptions();
    EXPECT_FALSE(reference.empty()) << "pocketsphinx-testdata is not installed";
    for (const auto& [id, text] : reference) {
        auto result = transcribeFile(recognizer, kLibrivox / (id + ".wav"));
        EXPECT_TRUE(result.ok()) << result.error().localizedDescription;
        if (!result.ok())
            return {errors + 1000, total};
        auto ref = words(text);
        errors += editDistance(ref, words(result.value().rawText));
        total += ref.size();
        std::cout << "[ heard    ] " << result.value().rawText << "\n";
    }
    std::cout << "[ WER      ] " << errors << "/" << total << "\n";
    return {errors, total};
}

} // namespace pellucast::test
