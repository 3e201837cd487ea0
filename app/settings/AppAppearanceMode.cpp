#include "settings/AppAppearanceMode.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <array>

namespace pellucast {

namespace {

using M = AppAppearanceMode;

constexpr std::array<AppAppearanceMode, 3> kAll = {M::system, M::light, M::dark};
constexpr std::array<std::string_view, 3> kRaw = {"system", "light", "dark"};

} // namespace

std::span<const AppAppearanceMode> AppAppearanceMode::allCases() {
    return kAll;
}

std::string_view AppAppearanceMode::rawValue() const {
    return kRaw[static_cast<std::size_t>(m_value)];
}

std::optional<AppAppearanceMode> AppAppearanceMode::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRaw.size(); ++i)
        if (kRaw[i] == raw)
            return kAll[i];
    return std::nullopt;
}

QPalette AppAppearanceMode::lightPalette() {
    QPalette p;
    const QColor window(0xEF, 0xEF, 0xF1), base(Qt::white), text(0x1D, 0x1D, 0x1F), accent(0x2F, 0x6F, 0xEB);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF6, 0xF8));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x8E));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xF7, 0xF7, 0xF9));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xE3, 0xE3, 0xE6));
    p.setColor(QPalette::Mid, QColor(0xB8, 0xB8, 0xBD));
    p.setColor(QPalette::Dark, QColor(0x9A, 0x9A, 0x9F));
    p.setColor(QPalette::Shadow, QColor(0x50, 0x50, 0x55));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.darker(125));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0xA0, 0xA0, 0xA5));
    return p;
}

QPalette AppAppearanceMode::darkPalette() {
    QPalette p;
    const QColor window(0x26, 0x26, 0x28), base(0x1C, 0x1C, 0x1E), text(0xEC, 0xEC, 0xEE),
        accent(0x3D, 0x8B, 0xFF);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2C, 0x2C, 0x2F));
    p.setColor(QPalette::ToolTipBase, QColor(0x32, 0x32, 0x35));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x34, 0x34, 0x37));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x6B, 0x6B));
    p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4C));
    p.setColor(QPalette::Midlight, QColor(0x3A, 0x3A, 0x3E));
    p.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x2D));
    p.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.lighter(125));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x6E, 0x6E, 0x73));
    return p;
}

bool AppAppearanceMode::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void AppAppearanceMode::apply() const {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    switch (m_value) {
    case system:
        // A palette without any role set clears the application palette, so the
        // platform theme's palette (the desktop's light or dark scheme) applies again.
        QApplication::setPalette(QPalette());
        break;
    case light:
        QApplication::setPalette(lightPalette());
        break;
    case dark:
        QApplication::setPalette(darkPalette());
        break;
    }
}

} // namespace pellucast
