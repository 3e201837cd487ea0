#pragma once

// The few building blocks every pane is made of, so that all panes look alike: the
// platform colours the design names (accent, green, orange, secondary text), the type
// sizes, tinted symbols (freedesktop theme names with bundled SVG fallbacks), cards,
// capsule badges and the settings row (title column, control, description).
//
// Thread contract: the main thread only (widgets).

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QString>

#include <string_view>

class QGridLayout;
class QHBoxLayout;
class QPushButton;

namespace pellucast::ui {

inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

enum class Tint { accent, green, orange, blue, secondary, primary };

/// The colour of a tint in the palette in use (darker greens and oranges on light
/// windows so that text stays readable).
QColor color(Tint tint, const QPalette& palette);
/// Text colours: secondary for descriptions, tertiary for footers.
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);

enum class TextStyle { body, bodySemibold, callout, caption, captionSemibold, title, title2, monospaceSmall };
QFont font(TextStyle style);

/// A symbol drawn in `tint` from the bundled SVG of that name ("mic.fill").
QIcon symbolIcon(const QString& symbol, const QColor& tint, int pixelSize = 32);
/// A toolbar icon: the freedesktop theme icon when the theme has it, else the bundled
/// symbol in the text colour.
QIcon themedIcon(const QString& themeName, const QString& symbol, const QPalette& palette);
/// A label showing a symbol `size` pixels tall.
QLabel* symbolLabel(const QString& symbol, const QColor& tint, int size, QWidget* parent = nullptr);

/// A label with the style, optional colour, word-wrapped unless `wrap` is false.
QLabel* label(const QString& text, TextStyle style = TextStyle::body, bool wrap = true,
              QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);

/// A push button in the prominent (filled with the accent colour) style.
void makeProminent(QPushButton* button, bool prominent = true);

/// A rounded card on the control background with a thin border.
class Card : public QFrame {
  public:
    explicit Card(int horizontalPadding = 14, int verticalPadding = 12, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A small capsule: text (and optional symbol) on the tint at low opacity.
class Capsule : public QLabel {
  public:
    Capsule(const QString& text, const QColor& tint, const QColor& fill, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_fill;
};

/// A settings row appended to a two-column grid: the title on the left (148 pixels at
/// least, wrapping when a translation is longer), the control and, under it, the
/// description in the secondary colour. Returns the description label (null without
/// a description) so that a row can change it later.
QLabel* addSettingRow(QGridLayout* grid, const QString& title, QWidget* control,
                      const QString& description = {});
/// A horizontal divider row spanning the grid, with space above and below.
void addDividerRow(QGridLayout* grid);
/// A plain horizontal line.
QFrame* divider(QWidget* parent = nullptr);

/// A container that asks for the height its wrapped texts need at its current width.
/// Layouts size a page from its preferred width, where long texts wrap into fewer
/// lines than they will at the real width; without this, wrapped labels get squeezed.
class WrapHost : public QWidget {
  public:
    explicit WrapHost(QWidget* parent = nullptr) : QWidget(parent) {}

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

/// A widget holding `widgets` left to right, `spacing` apart, with a stretch at the end.
QWidget* hbox(std::initializer_list<QWidget*> widgets, int spacing = 8, bool stretch = true);

} // namespace pellucast::ui
