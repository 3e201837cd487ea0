#pragma once

// Moonshine (like other attention decoders) can fall into a loop on audio that begins
// with speech: it says the same word or phrase again and again until it runs out of
// tokens ("... before noon. Before noon. Before noon. Before"). A loop is told from a
// speaker's own repetition by its length: a phrase of two or more words said at least
// three times in a row, or a single word four times, up to the end of the text
// (where the last saying may be cut off). Only its first saying is kept.

#include <string>
#include <string_view>

namespace pellucast::platform::sherpa {

/// `text` without the loop at its end, if it ends in one; otherwise `text` unchanged.
/// Words compare without case and punctuation.
std::string dropRepeatLoop(std::string_view text);

} // namespace pellucast::platform::sherpa
