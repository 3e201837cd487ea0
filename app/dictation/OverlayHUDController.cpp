#include "dictation/OverlayHUDController.h"

#include "dictation/VoiceMeterModel.h"
#include "platform/x11/X11Desktop.h"
#include "platform/IndicatorSurface.h"
#include "settings/Loc.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pellucast {

// --- State ----------------------------------------------------------------------------

void HUDState::set(HUDPhase phase, const QString& message) {
    m_phase = phase;
    m_message = message;
    m_livePreviewText.clear();
    emit changed();
}

void HUDState::setLivePreviewText(const QString& text) {
    m_livePreviewText = text;
    emit changed();
}

void HUDState::bumpLocRevision() {
    ++m_locRevision;
    emit changed();
}

// --- The capsule ----------------------------------------------------------------------

namespace {

constexpr double outerInset = 14;
constexpr double sideInset = 20;
constexpr double verticalInset = 10;
constexpr double capsuleMinHeight = 42;
constexpr double itemSpacing = 12;
constexpr double previewMaxWidth = 320;
constexpr double barWidth = 3;
constexpr double barSpacing = 3.4;
constexpr double barMinHeight = 4;
constexpr double barMaxHeight = 22;
constexpr double spinnerSize = 16;
const QColor lightInk(255, 255, 255, 242);
const QColor green(52, 199, 89);
const QColor orange(255, 159, 10);

// Sizes are given in pixels at the standard 96 dpi.
QFont capsuleFont(double pixelSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPointSizeF(pixelSize * 0.75);
    f.setWeight(weight);
    return f;
}

} // namespace

/// The window of the indicator: paints the capsule from the state and the meter.
class OverlayPanel : public QWidget {
  public:
    OverlayPanel(HUDState& state, VoiceMeterModel& meter)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                               Qt::NoDropShadowWindowHint),
          m_state(state), m_meter(meter) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Pellucast Indicator"));
        resize(160, 68);
        connect(&m_state, &HUDState::changed, this, &OverlayPanel::stateChanged);
        connect(&m_meter, &VoiceMeterModel::barsChanged, this, [this] {
            if (m_state.phase() == HUDPhase::listening && shown())
                refresh(indicatorRect().toAlignedRect());
        });
        m_spinner.setInterval(80);
        connect(&m_spinner, &QTimer::timeout, this, [this] {
            m_spinnerStep = (m_spinnerStep + 1) % 12;
            refresh(indicatorRect().toAlignedRect());
        });
    }

    /// Painted onto a surface of the desktop instead of shown: `repaint` is asked for every
    /// change. The surface composes, so the capsule keeps its translucency.
    void drawOnSurface(std::function<void()> repaint) {
        m_surfaceRepaint = std::move(repaint);
        m_composited = true;
    }
    void setShownOnSurface(bool shown) {
        m_shownOnSurface = shown;
        syncSpinner();
    }
    bool shown() const { return m_surfaceRepaint ? m_shownOnSurface : isVisible(); }
    /// The whole capsule, painted into `image` (the panel's size).
    void paintInto(QImage& image) { render(&image, QPoint(), QRegion(), QWidget::DrawChildren); }

    /// The size the content asks for, before the panel's own limits.
    QSize fittingSize() const {
        const QSizeF text = textSize();
        const QSizeF right = indicatorSize();
        double w = 2 * outerInset + 2 * sideInset + text.width();
        if (right.width() > 0)
            w += itemSpacing + right.width();
        const double inner =
            std::max(capsuleMinHeight, 2 * verticalInset + std::max(text.height(), right.height()));
        return QSizeF(w, 2 * outerInset + inner).toSize();
    }

    void placeNativeHints() {
        if (!m_hintsPlaced) {
            m_hintsPlaced = true;
            x11::keepOnAllDesktops(winId());
        }
    }

  protected:
    void showEvent(QShowEvent*) override {
        // Without a compositing manager translucent pixels come out black: cut the
        // window to the capsule's shape instead.
        m_composited = x11::compositingManagerRunning();
        updateMask();
        syncSpinner();
    }
    void hideEvent(QHideEvent*) override { m_spinner.stop(); }
    void resizeEvent(QResizeEvent*) override { updateMask(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = capsuleRect();
        p.setPen(Qt::NoPen);
        p.setBrush(m_composited ? QColor(20, 20, 22, 200) : QColor(28, 28, 30));
        const double radius = cornerRadius(capsule);
        p.drawRoundedRect(capsule, radius, radius);
        p.setPen(QPen(QColor(255, 255, 255, 38), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

        const QRectF textRect = this->textRect();
        p.setPen(lightInk);
        p.setFont(textFont());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | (wrapsWarning() ? Qt::TextWordWrap : 0),
                   displayedText());

        const QRectF right = indicatorRect();
        switch (m_state.phase()) {
        case HUDPhase::listening:
            paintBars(p, right);
            break;
        case HUDPhase::processing:
            paintSpinner(p, right);
            break;
        case HUDPhase::warning:
            paintWarningSign(p, right);
            break;
        case HUDPhase::hidden:
            break;
        }
    }

  private:
    void refresh(const QRect& area) {
        if (m_surfaceRepaint)
            m_surfaceRepaint();
        else
            update(area);
    }

    void stateChanged() {
        syncSpinner();
        refresh(rect());
    }

    void syncSpinner() {
        if (m_state.phase() == HUDPhase::processing && shown())
            m_spinner.start();
        else
            m_spinner.stop();
    }

    bool showsPreview() const {
        return m_state.phase() == HUDPhase::listening && !m_state.livePreviewText().isEmpty();
    }

    QFont textFont() const {
        return showsPreview() || m_state.phase() == HUDPhase::warning ? capsuleFont(13.5, QFont::Medium)
                                                                      : capsuleFont(14, QFont::DemiBold);
    }

    QString fullText() const {
        switch (m_state.phase()) {
        case HUDPhase::listening:
            return showsPreview() ? m_state.livePreviewText() : Loc::lookup("Speak");
        case HUDPhase::processing:
            return Loc::lookup("Transcribing");
        case HUDPhase::warning:
            return m_state.message();
        case HUDPhase::hidden:
            break;
        }
        return QString();
    }

    double maxTextWidth() const {
        const double fixed = 2 * outerInset + 2 * sideInset + itemSpacing + indicatorSize().width() + 4;
        const double byPanel = maxWidth() - fixed;
        return showsPreview() ? std::min(previewMaxWidth, byPanel) : byPanel;
    }
    static double maxWidth() { return OverlayHUDController::maxWidth; }

    // A warning too long for one line (one that says what to do, such as which voice
    // pack to get) wraps instead of losing its end; the capsule grows to hold it.
    bool wrapsWarning() const {
        return m_state.phase() == HUDPhase::warning &&
               QFontMetricsF(textFont()).horizontalAdvance(fullText()) > maxTextWidth();
    }

    QString displayedText() const {
        if (wrapsWarning())
            return fullText();
        const QFontMetricsF fm(textFont());
        // The newest words of a preview stay visible; a warning keeps its beginning.
        return fm.elidedText(fullText(), showsPreview() ? Qt::ElideLeft : Qt::ElideRight, maxTextWidth());
    }

    QSizeF textSize() const {
        const QFontMetricsF fm(textFont());
        if (wrapsWarning()) {
            const QRectF wrapped =
                fm.boundingRect(QRectF(0, 0, maxTextWidth(), 1e4), Qt::TextWordWrap, fullText());
            return {std::ceil(std::min(wrapped.width(), maxTextWidth())), std::ceil(wrapped.height())};
        }
        return {std::ceil(fm.horizontalAdvance(displayedText())), std::ceil(fm.height())};
    }

    // A pill on one line; taller capsules keep the one-line pill's rounding.
    static double cornerRadius(const QRectF& capsule) {
        return std::min(capsule.height(), capsuleMinHeight) / 2;
    }

    QSizeF indicatorSize() const {
        switch (m_state.phase()) {
        case HUDPhase::listening:
            return {5 * barWidth + 4 * barSpacing, barMaxHeight};
        case HUDPhase::processing:
            return {spinnerSize, spinnerSize};
        case HUDPhase::warning:
            return {17, 15};
        case HUDPhase::hidden:
            break;
        }
        return {0, 0};
    }

    QRectF capsuleRect() const {
        return QRectF(rect()).adjusted(outerInset, outerInset, -outerInset, -outerInset);
    }

    // The content is centred in the capsule, as a stack sized to its content would be.
    QRectF contentRect() const {
        const QRectF c = capsuleRect();
        const QSizeF text = textSize();
        const QSizeF right = indicatorSize();
        const double w = text.width() + (right.width() > 0 ? itemSpacing + right.width() : 0);
        return QRectF(c.center().x() - w / 2, c.top(), w, c.height());
    }

    QRectF textRect() const {
        const QRectF content = contentRect();
        return QRectF(content.left(), content.top(), textSize().width(), content.height());
    }

    QRectF indicatorRect() const {
        const QRectF content = contentRect();
        const QSizeF s = indicatorSize();
        return QRectF(content.right() - s.width(), content.center().y() - s.height() / 2, s.width(),
                      s.height());
    }

    void paintBars(QPainter& p, const QRectF& r) {
        const QList<double> bars = m_meter.bars();
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        for (int i = 0; i < 5; ++i) {
            const double v = i < bars.size() ? std::clamp(bars[i], 0.0, 1.0) : 0.0;
            const double h = barMinHeight + v * (barMaxHeight - barMinHeight);
            const QRectF bar(r.left() + i * (barWidth + barSpacing), r.center().y() - h / 2, barWidth, h);
            p.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
        }
    }

    void paintSpinner(QPainter& p, const QRectF& r) {
        const QPointF c = r.center();
        for (int i = 0; i < 12; ++i) {
            const int age = (m_spinnerStep - i + 12) % 12;
            QColor tick = lightInk;
            tick.setAlphaF(std::max(0.15, 1.0 - age / 12.0));
            p.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
            const double a = i * M_PI / 6;
            p.drawLine(QPointF(c.x() + 4 * std::sin(a), c.y() - 4 * std::cos(a)),
                       QPointF(c.x() + 7.5 * std::sin(a), c.y() - 7.5 * std::cos(a)));
        }
    }

    void paintWarningSign(QPainter& p, const QRectF& r) {
        QPainterPath triangle;
        triangle.moveTo(r.center().x(), r.top());
        triangle.lineTo(r.right(), r.bottom());
        triangle.lineTo(r.left(), r.bottom());
        triangle.closeSubpath();
        p.setPen(QPen(orange, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(orange);
        p.drawPath(triangle);
        p.setPen(QPen(QColor(28, 28, 30), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.center().x(), r.top() + 5), QPointF(r.center().x(), r.bottom() - 5));
        p.drawPoint(QPointF(r.center().x(), r.bottom() - 2.2));
    }

    void updateMask() {
        if (m_composited) {
            clearMask();
            return;
        }
        const QRectF c = capsuleRect();
        QPainterPath path;
        path.addRoundedRect(c, cornerRadius(c), cornerRadius(c));
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

    HUDState& m_state;
    VoiceMeterModel& m_meter;
    QTimer m_spinner;
    int m_spinnerStep = 0;
    bool m_composited = false;
    bool m_hintsPlaced = false;
    std::function<void()> m_surfaceRepaint;
    bool m_shownOnSurface = false;
};

// --- Controller -----------------------------------------------------------------------

OverlayHUDController::OverlayHUDController(VoiceMeterModel& meter, std::function<bool()> showOverlay,
                                           QObject* parent)
    : QObject(parent), m_meter(meter), m_showOverlay(std::move(showOverlay)) {
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &OverlayHUDController::hideImmediately);
    // A panel laid out for the old text is re-fitted on the next turn of the loop.
    connect(&m_state, &HUDState::changed, this, [this] {
        if (isShowing())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isShowing())
                        recenter();
                },
                Qt::QueuedConnection);
    });
}

void OverlayHUDController::setSurface(std::unique_ptr<platform::IndicatorSurface> surface) {
    m_surface = std::move(surface);
}

void OverlayHUDController::setNotifyOnly(std::function<void(const QString&)> notify) {
    m_notify = std::move(notify);
}

OverlayHUDController::~OverlayHUDController() {
    delete m_panel.data();
}

QWidget* OverlayHUDController::panel() const {
    return m_panel.data();
}

bool OverlayHUDController::isShowing() const {
    if (m_surface)
        return m_surface->isShown();
    return m_panel && m_panel->isVisible();
}

QSize OverlayHUDController::panelSize(QSize fitting) {
    return {std::clamp(fitting.width() + 4, minWidth, maxWidth), std::max(fitting.height() + 2, minHeight)};
}

void OverlayHUDController::showListening() {
    if (m_showOverlay && !m_showOverlay())
        return;
    show(HUDPhase::listening, QString());
}

void OverlayHUDController::showProcessing() {
    if (m_showOverlay && !m_showOverlay())
        return;
    show(HUDPhase::processing, QString());
}

void OverlayHUDController::showWarning(const QString& message, double autoHideSeconds) {
    show(HUDPhase::warning, message);
    m_hideTimer.start(int(std::lround(autoHideSeconds * 1000)));
}

void OverlayHUDController::show(HUDPhase phase, const QString& message) {
    m_hideTimer.stop();
    m_state.set(phase, message);
    if (m_notify) {
        if (phase == HUDPhase::warning) {
            if (m_status.withdraw)
                m_status.withdraw();
            m_notify(message);
        } else if (m_status.show) {
            m_status.show(phase == HUDPhase::listening ? Loc::lookup("Listening…")
                                                       : Loc::lookup("Transcribing…"));
        }
        return;
    }
    OverlayPanel& panel = ensurePanel();
    if (m_surface) {
        panel.setShownOnSurface(true);
        recenter();
        return;
    }
    recenter();
    panel.setWindowOpacity(1.0);
    panel.show();
    panel.placeNativeHints();
    panel.raise();
}

void OverlayHUDController::updateLivePreview(const QString& text) {
    if (m_showOverlay && !m_showOverlay())
        return;
    if (m_state.phase() != HUDPhase::listening)
        return;
    const QString t = text.trimmed();
    if (t == m_state.livePreviewText())
        return;
    m_state.setLivePreviewText(t);
}

void OverlayHUDController::hideImmediately() {
    m_hideTimer.stop();
    m_state.set(HUDPhase::hidden);
    if (m_status.withdraw)
        m_status.withdraw();
    if (m_surface) {
        m_surface->hide();
        if (m_panel)
            m_panel->setShownOnSurface(false);
        return;
    }
    if (m_panel)
        m_panel->hide();
}

OverlayPanel& OverlayHUDController::ensurePanel() {
    if (!m_panel) {
        m_panel = new OverlayPanel(m_state, m_meter);
        if (m_surface)
            m_panel->drawOnSurface([this] {
                if (m_surface && m_surface->isShown())
                    m_surface->repaint();
            });
    }
    return *m_panel;
}

void OverlayHUDController::recenter() {
    if (!m_panel)
        return;
    const QSize size = panelSize(m_panel->fittingSize());
    if (m_surface) {
        // The desktop places the surface (bottom centre of the active output).
        if (m_panel->size() != size)
            m_panel->resize(size);
        QPointer<OverlayPanel> panel = m_panel;
        if (!m_surface->show(size, [panel](QImage& image) {
                if (panel)
                    panel->paintInto(image);
            }))
            m_panel->setShownOnSurface(false);
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int x = int(std::lround(area.center().x() + 0.5 - size.width() * 0.5));
    const int y = area.bottom() + 1 - bottomGap - size.height();
    const QRect current = m_panel->geometry();
    // Small changes of the text do not move the panel (no jitter while it grows).
    if (!m_panel->isVisible() || std::abs(current.width() - size.width()) > 1 ||
        std::abs(current.x() - x) > 1 || current.height() != size.height())
        m_panel->setGeometry(x, y, size.width(), size.height());
    m_panel->update();
}

} // namespace pellucast
