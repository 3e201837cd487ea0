#pragma once

// Checks that every visible text of a window fits its widget, from the font metrics:
// a one-line label or button whose text is wider than the widget, or a wrapped label
// that needs more height than it got, is reported as cut off.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace pellucast::test {

inline QString describe(const QWidget* w, const QString& text) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(60));
}

/// One line per text that does not fit; empty when all fit.
inline QStringList cutOffTexts(const QWidget* window) {
    QStringList problems;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0)
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText || !label->pixmap().isNull())
                continue;
            const QRect r = label->contentsRect();
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 1)
                    problems << describe(w, label->text()) + QStringLiteral(": needs %1 px height, has %2")
                                                                 .arg(needed)
                                                                 .arg(label->height());
            } else {
                const int needed = label->fontMetrics().horizontalAdvance(label->text());
                if (needed > r.width() + 1)
                    problems << describe(w, label->text()) +
                                    QStringLiteral(": needs %1 px width, has %2").arg(needed).arg(r.width());
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            if (button->sizeHint().width() > button->width() + 1)
                problems << describe(w, button->text()) + QStringLiteral(": needs %1 px width, has %2")
                                                              .arg(button->sizeHint().width())
                                                              .arg(button->width());
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            if (combo->sizeHint().width() > combo->width() + 1)
                problems << describe(w, combo->currentText()) + QStringLiteral(": needs %1 px width, has %2")
                                                                    .arg(combo->sizeHint().width())
                                                                    .arg(combo->width());
        }
    }
    return problems;
}

} // namespace pellucast::test
