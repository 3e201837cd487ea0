#include "windows/Controls.h"

#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "windows/UiKit.h"
#include "windows/VoicePackOffer.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QStyledItemDelegate>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace pellucast::ui {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const {
    return {38, 22};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    QColor off = pal.color(QPalette::WindowText);
    off.setAlphaF(0.22f);
    QColor fill = isChecked() ? pal.color(QPalette::Highlight) : off;
    if (!isEnabled())
        fill.setAlphaF(0.4f);
    p.setPen(hasFocus() ? QPen(pal.color(QPalette::Highlight).lighter(130), 1.5) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, r, r);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(size, size);
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.7f);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i]);
        b->setCheckable(true);
        b->setMinimumWidth(64);
        m_group->addButton(b, i);
        h->addWidget(b);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

int SegmentedControl::currentIndex() const {
    return m_group->checkedId();
}

void SegmentedControl::setCurrentIndex(int index) {
    if (auto* b = m_group->button(index))
        b->setChecked(true);
}

QAbstractButton* SegmentedControl::button(int index) const {
    return m_group->button(index);
}

void selectData(QComboBox* combo, const QVariant& value) {
    const int index = combo->findData(value);
    if (index >= 0 && index != combo->currentIndex()) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    }
}

namespace {

// A speech language in the picker's list, with its pack's state in the secondary colour
// at the right.
class SpeechStateDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString state = index.data(kSpeechStateRole).toString();
        if (state.isEmpty())
            return;
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : secondaryText(option.palette));
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, state);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString state = index.data(kSpeechStateRole).toString();
        if (!state.isEmpty())
            size.rwidth() += QFontMetrics(option.font).horizontalAdvance(state) + 32;
        return size;
    }
};

} // namespace

QComboBox* speechLanguagePicker(SettingsStore& store, QWidget* parent, VoicePackManager* packs) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("speechLanguagePicker"));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const QString system = qs(store.systemLocaleOption().displayName());
    combo->addItem(Loc::fill(Loc::lookup("Follow System (%@)"), system), SettingsStore::kAutoLocale);
    combo->insertSeparator(combo->count());
    for (SpeechLocaleOption option : SpeechLocaleOption::allCases())
        combo->addItem(qs(option.displayName()), qs(option.id()));
    if (packs) {
        // The closed picker shows the language alone (the badge beside it has the
        // state); the list shows each language's state beside its name.
        auto* delegate = new SpeechStateDelegate(combo);
        combo->view()->setItemDelegate(delegate);
        auto showStates = [combo, packs] {
            int widest = 0;
            for (int i = 0; i < combo->count(); ++i) {
                const auto option = SpeechLocaleOption::fromRawValue(combo->itemData(i).toString().toStdString());
                if (!option)
                    continue;
                const auto status = packs->status(std::string(option->id()));
                combo->setItemData(i, voicePackStateText(status), kSpeechStateRole);
                combo->setItemData(
                    i, status.problem.isEmpty() ? QVariant() : QVariant(Loc::reverse(status.problem)),
                    Qt::ToolTipRole);
                widest = std::max(widest, combo->view()->sizeHintForColumn(0));
            }
            combo->view()->setMinimumWidth(widest + 24);
        };
        showStates();
        QObject::connect(packs, &VoicePackManager::changed, combo, showStates);
    }
    selectData(combo, store.speechLocaleSetting());
    QObject::connect(combo, &QComboBox::activated, combo, [combo, &store, packs](int index) {
        const QString value = combo->itemData(index).toString();
        if (!value.isEmpty() && value != store.speechLocaleSetting())
            store.setSpeechLocaleSetting(value);
        if (packs && value != SettingsStore::kAutoLocale)
            offerVoicePack(*packs, value.toStdString(), combo->window());
    });
    QObject::connect(&store, &SettingsStore::speechLocaleSettingChanged, combo,
                     [combo](const QString& setting) { selectData(combo, setting); });
    return combo;
}

} // namespace pellucast::ui
