#pragma once

#include <chrono>

namespace pellucast {

/// A moment in wall-clock time. Local days and time stamps are derived from it with
/// the formats of DateFormats.h.
using Time = std::chrono::system_clock::time_point;

} // namespace pellucast
