#include "desktop/AppIcon.h"

#include <QPainter>
#include <QPixmap>

#include <array>

namespace pellucast {

namespace {

QPixmap draw(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x2a, 0x44));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    // Five bars of a sound wave, the middle one highest (as in the SVG).
    constexpr std::array<double, 5> heights{14, 26, 38, 26, 14};
    p.setBrush(QColor(0xf5, 0xf7, 0xfa));
    for (int i = 0; i < 5; ++i) {
        const double h = heights[std::size_t(i)];
        p.drawRoundedRect(QRectF(13 + 8.5 * i, 32 - h / 2, 4.5, h), 2.25, 2.25);
    }
    return pixmap;
}

} // namespace

QIcon pellucastIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 24, 32, 48, 64, 128})
            i.addPixmap(draw(size));
        return i;
    }();
    return icon;
}

} // namespace pellucast
