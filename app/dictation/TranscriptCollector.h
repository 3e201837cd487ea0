#pragma once

// Turns a recogniser's result sequence into the growing display text and, at the
// end, the transcript: final segments are kept and joined, the latest volatile
// (revisable) text is shown after them.
//
// Threads: used by one thread at a time (the recognition thread); `deliver` and
// `gateOpen` are called on that thread.

#include "platform/Recognizer.h"

#include <functional>
#include <string>
#include <vector>

namespace pellucast {

class TranscriptCollector {
  public:
    /// `joiner` goes between final segments ("" for Chinese and Japanese, " " otherwise);
    /// `gateOpen` says whether speech energy has been heard; `deliver` receives each
    /// non-empty display text while the gate is open.
    TranscriptCollector(std::string joiner, std::function<bool()> gateOpen,
                        std::function<void(const std::string&)> deliver);

    void onResult(const platform::RecognitionResult& result);
    /// The transcript: the final segments joined, or the volatile text when no segment
    /// was final.
    std::string finalText() const;

  private:
    std::string m_joiner;
    std::function<bool()> m_gateOpen;
    std::function<void(const std::string&)> m_deliver;
    std::vector<std::string> m_finalized;
    std::string m_volatile;
};

/// Trims Unicode white space (line breaks included) at both ends.
std::string trimmedText(const std::string& text);

} // namespace pellucast
