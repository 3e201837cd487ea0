#include "windows/UiKit.h"

#include "settings/AppAppearanceMode.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>

// The icons are compiled into this static library; Qt registers them only when asked.
static void registerBundledIcons() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace pellucast::ui {

QColor color(Tint tint, const QPalette& palette) {
    const bool dark = AppAppearanceMode::isDark(palette);
    switch (tint) {
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::green:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x1E, 0x8E, 0x3E);
    case Tint::orange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xC8, 0x62, 0x00);
    case Tint::blue:
        return dark ? QColor(0x40, 0x9C, 0xFF) : QColor(0x00, 0x6A, 0xE0);
    case Tint::secondary:
        return secondaryText(palette);
    case Tint::primary:
        return palette.color(QPalette::WindowText);
    }
    return palette.color(QPalette::WindowText);
}

namespace {

QColor mix(const QColor& a, const QColor& b, double amountOfA) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * amountOfA + b.redF() * (1 - amountOfA)),
                            static_cast<float>(a.greenF() * amountOfA + b.greenF() * (1 - amountOfA)),
                            static_cast<float>(a.blueF() * amountOfA + b.blueF() * (1 - amountOfA)));
}

} // namespace

QColor secondaryText(const QPalette& palette) {
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.64);
}

QColor tertiaryText(const QPalette& palette) {
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.45);
}

QFont font(TextStyle style) {
    QFont f = QApplication::font();
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::bodySemibold:
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::callout:
        f.setPointSizeF(base * 0.93);
        break;
    case TextStyle::caption:
        f.setPointSizeF(base * 0.85);
        break;
    case TextStyle::captionSemibold:
        f.setPointSizeF(base * 0.85);
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::title:
        f.setPointSizeF(base * 1.7);
        f.setWeight(QFont::Bold);
        break;
    case TextStyle::title2:
        f.setPointSizeF(base * 1.5);
        f.setWeight(QFont::Bold);
        break;
    case TextStyle::monospaceSmall:
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(base * 0.82);
        break;
    }
    return f;
}

QIcon symbolIcon(const QString& symbol, const QColor& tint, int pixelSize) {
    registerBundledIcons();
    const QIcon source(QStringLiteral(":/pellucast/icons/%1.svg").arg(symbol));
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap = source.pixmap(QSize(pixelSize, pixelSize) * scale);
        if (pixmap.isNull())
            continue;
        // The bundled symbols are black shapes; keep their alpha, paint the tint.
        QPainter p(&pixmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), tint);
        p.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon themedIcon(const QString& themeName, const QString& symbol, const QPalette& palette) {
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return symbolIcon(symbol, palette.color(QPalette::WindowText), 48);
}

QLabel* symbolLabel(const QString& symbol, const QColor& tint, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    const qreal dpr = l->devicePixelRatioF();
    l->setPixmap(symbolIcon(symbol, tint, size).pixmap(QSize(size, size), dpr));
    l->setFixedSize(size, size);
    l->setProperty("pellucastSymbol", symbol);
    return l;
}

QLabel* label(const QString& text, TextStyle style, bool wrap, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font(style));
    l->setWordWrap(wrap);
    l->setTextFormat(Qt::PlainText);
    if (wrap) {
        // Only the horizontal part: the policy also carries the height-for-width flag
        // that word wrapping set.
        QSizePolicy policy = l->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        l->setSizePolicy(policy);
    }
    return l;
}

void setTextColor(QWidget* widget, const QColor& c) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    widget->setPalette(p);
}

void makeProminent(QPushButton* button, bool prominent) {
    if (!prominent) {
        button->setStyleSheet({});
        return;
    }
    const QPalette pal = QApplication::palette();
    const QColor accent = pal.color(QPalette::Highlight);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2;"
                                         " border-radius: 5px; padding: 4px 14px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %2; }"
                                         "QPushButton:disabled { background: %4; color: %5; }")
                              .arg(accent.name(), accent.darker(120).name(), accent.lighter(110).name(),
                                   pal.color(QPalette::Button).name(),
                                   pal.color(QPalette::Disabled, QPalette::ButtonText).name()));
}

Card::Card(int horizontalPadding, int verticalPadding, QWidget* parent) : QFrame(parent) {
    setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const bool dark = AppAppearanceMode::isDark(pal);
    QColor fill = dark ? pal.color(QPalette::Window).lighter(118) : pal.color(QPalette::Base);
    QColor border = pal.color(QPalette::WindowText);
    border.setAlphaF(dark ? 0.14f : 0.10f);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

Capsule::Capsule(const QString& text, const QColor& tint, const QColor& fill, QWidget* parent)
    : QLabel(text, parent), m_fill(fill) {
    setTextFormat(Qt::PlainText);
    setFont(ui::font(TextStyle::captionSemibold));
    setTextColor(this, tint);
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Capsule::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        const qreal r = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
    QLabel::paintEvent(event);
}

QLabel* addSettingRow(QGridLayout* grid, const QString& title, QWidget* control, const QString& description) {
    const int row = grid->rowCount();
    auto* titleLabel = label(title, TextStyle::body);
    titleLabel->setObjectName(QStringLiteral("settingRowTitle"));
    titleLabel->setMinimumWidth(148);
    titleLabel->setMaximumWidth(210);
    titleLabel->setContentsMargins(0, 5, 0, 0);
    grid->addWidget(titleLabel, row, 0, Qt::AlignTop | Qt::AlignLeft);

    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(control, 0, Qt::AlignLeft);
    QLabel* desc = nullptr;
    if (!description.isNull()) {
        desc = label(description, TextStyle::callout);
        desc->setObjectName(QStringLiteral("settingRowDescription"));
        setTextColor(desc, secondaryText(desc->palette()));
        v->addWidget(desc);
    }
    grid->addWidget(column, row, 1);
    return desc;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.15f);
    p.setColor(QPalette::WindowText, c);
    line->setPalette(p);
    return line;
}

void addDividerRow(QGridLayout* grid) {
    auto* holder = new QWidget;
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 10, 0, 10);
    v->addWidget(divider());
    grid->addWidget(holder, grid->rowCount(), 0, 1, 2);
}

void WrapHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (layout() && layout()->hasHeightForWidth()) {
        const int needed = layout()->totalHeightForWidth(width());
        if (needed != minimumHeight())
            setMinimumHeight(needed);
    }
}

QWidget* hbox(std::initializer_list<QWidget*> widgets, int spacing, bool stretch) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget* child : widgets)
        if (child)
            h->addWidget(child);
    if (stretch)
        h->addStretch(1);
    return w;
}

} // namespace pellucast::ui
