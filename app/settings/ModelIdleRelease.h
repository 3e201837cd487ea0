#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pellucast {

/// How long the speech model stays in memory while nobody dictates. A released model
/// is loaded again by the next dictation, which costs a moment of load time but loses
/// no words (the audio waits for it). A value type.
class ModelIdleRelease {
  public:
    enum Value : std::uint8_t { after5Minutes, after15Minutes, after30Minutes, after60Minutes, never };

    constexpr ModelIdleRelease() : m_value(after15Minutes) {}
    constexpr ModelIdleRelease(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    /// Shortest first, `never` last: the order of the settings picker.
    static std::span<const ModelIdleRelease> allCases();
    /// "5", "15", "30", "60" (minutes) or "never"; also the stored form.
    std::string_view rawValue() const;
    /// Exact lookup of a raw value.
    static std::optional<ModelIdleRelease> fromRawValue(std::string_view raw);
    /// The idle time after which the model is released; none for `never`.
    std::optional<std::chrono::minutes> delay() const;
    /// The picker's English title, a key of `Loc`.
    const char* titleKey() const;

  private:
    Value m_value;
};

} // namespace pellucast
