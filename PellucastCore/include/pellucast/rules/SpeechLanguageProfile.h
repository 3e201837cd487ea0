#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

struct NegativeCorpus;
struct PositiveCorpus;

/// One of the eleven speech languages that keep their own isolated rule files.
/// A value type: copy freely, compare with ==, switch over `Value`.
class SpeechLanguageProfile {
  public:
    enum Value : std::uint8_t { zhCN, zhTW, zhHK, en, ja, ko, es, fr, de, it, pt };

    constexpr SpeechLanguageProfile(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    /// The eleven profiles in declaration order.
    static std::span<const SpeechLanguageProfile> allCases();

    /// Stable identifier and corpus folder name, e.g. "zh-CN".
    std::string_view rawValue() const;
    /// Exact, case-sensitive lookup of a raw value; anything else gives none.
    static std::optional<SpeechLanguageProfile> fromRawValue(std::string_view raw);
    /// Maps a locale identifier ("zh_Hant_TW", "pt-BR", "") to a profile by prefix; never fails.
    static SpeechLanguageProfile from(std::string_view localeId);

    bool usesSpaceBetweenWords() const;
    bool preservesSpaceBeforeFrenchPunct() const;

    NegativeCorpus defaultNegativeCorpus() const;
    PositiveCorpus defaultPositiveCorpus() const;
    /// Reduplications the negative cleanup always protects for this profile.
    const std::vector<std::string>& systemBaselineProtectedReduplications() const;

    /// JSON form: the raw value as a JSON string. Decoding gives none for anything
    /// that is not a string holding one of the eleven raw values.
    std::string toJson() const;
    static std::optional<SpeechLanguageProfile> fromJson(std::string_view json);

  private:
    Value m_value;
};

} // namespace pellucast

template <> struct std::hash<pellucast::SpeechLanguageProfile> {
    std::size_t operator()(pellucast::SpeechLanguageProfile p) const noexcept {
        return std::hash<std::string_view>{}(p.rawValue());
    }
};
