#include "settings/ModelIdleRelease.h"

#include <array>

namespace pellucast {

namespace {

using R = ModelIdleRelease;

constexpr std::array<ModelIdleRelease, 5> kAll = {R::after5Minutes, R::after15Minutes, R::after30Minutes,
                                                  R::after60Minutes, R::never};
constexpr std::array<std::string_view, 5> kRaw = {"5", "15", "30", "60", "never"};
constexpr std::array<int, 5> kMinutes = {5, 15, 30, 60, 0};
constexpr std::array<const char*, 5> kTitles = {"After 5 minutes", "After 15 minutes (Recommended)",
                                                "After 30 minutes", "After 1 hour", "Never"};

} // namespace

std::span<const ModelIdleRelease> ModelIdleRelease::allCases() {
    return kAll;
}

std::string_view ModelIdleRelease::rawValue() const {
    return kRaw[static_cast<std::size_t>(m_value)];
}

std::optional<ModelIdleRelease> ModelIdleRelease::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRaw.size(); ++i)
        if (kRaw[i] == raw)
            return kAll[i];
    return std::nullopt;
}

std::optional<std::chrono::minutes> ModelIdleRelease::delay() const {
    if (m_value == never)
        return std::nullopt;
    return std::chrono::minutes(kMinutes[static_cast<std::size_t>(m_value)]);
}

const char* ModelIdleRelease::titleKey() const {
    return kTitles[static_cast<std::size_t>(m_value)];
}

} // namespace pellucast
