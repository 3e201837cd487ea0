#pragma once

#include "pellucast/rules/SpeechLanguageProfile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pellucast {

/// One of the fourteen speech locales the user can pick. A value type: copy freely,
/// compare with ==, switch over `Value`. Pure and thread-safe.
class SpeechLocaleOption {
  public:
    enum Value : std::uint8_t {
        enUS,
        enGB,
        zhCN,
        zhTW,
        zhHK,
        jaJP,
        koKR,
        esES,
        esMX,
        frFR,
        frCA,
        deDE,
        itIT,
        ptBR
    };

    /// en-US, the fallback of every resolution.
    constexpr SpeechLocaleOption() : m_value(enUS) {}
    constexpr SpeechLocaleOption(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    /// The fourteen options in picker order.
    static std::span<const SpeechLocaleOption> allCases();

    /// The locale identifier handed to the recogniser, e.g. "fr-CA"; also the raw value.
    std::string_view id() const;
    /// Exact, case-sensitive lookup of an identifier.
    static std::optional<SpeechLocaleOption> fromRawValue(std::string_view raw);
    /// The name in its own language (UTF-8), never translated, e.g. "Français (Canada)".
    std::string_view displayName() const;
    /// The corpus profile of this locale.
    SpeechLanguageProfile profile() const;

    /// Maps any locale string onto an option: "_" counts as "-", an exact identifier
    /// wins, then case-insensitive prefixes ("yue" and "zh-hk" before "zh-hant", "zh",
    /// "es-419" before "es", ...). None for "auto" and unknown languages.
    static std::optional<SpeechLocaleOption> parse(std::string_view s);

  private:
    Value m_value;
};

} // namespace pellucast
