#pragma once

#include <QPalette>

#include <optional>
#include <span>
#include <string_view>

namespace pellucast {

/// The appearance preference: follow the desktop, or force light or dark.
/// A value type; `apply()` needs a QApplication and runs on the main thread.
class AppAppearanceMode {
  public:
    enum Value : std::uint8_t { system, light, dark };

    constexpr AppAppearanceMode() : m_value(system) {}
    constexpr AppAppearanceMode(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    /// system, light, dark: the order of the appearance control.
    static std::span<const AppAppearanceMode> allCases();
    /// "system", "light" or "dark"; also the stored form.
    std::string_view rawValue() const;
    /// Exact, case-sensitive lookup.
    static std::optional<AppAppearanceMode> fromRawValue(std::string_view raw);

    /// Makes this mode the appearance of the whole application: the Fusion style with
    /// a light or dark palette, or for `system` the desktop's own palette (which Qt
    /// keeps following when the desktop's colour scheme changes). Does nothing without
    /// a QApplication.
    void apply() const;

    /// The palettes `apply()` uses for `light` and `dark`.
    static QPalette lightPalette();
    static QPalette darkPalette();
    /// Whether a palette draws light text on a dark window.
    static bool isDark(const QPalette& palette);

  private:
    Value m_value;
};

} // namespace pellucast
