#include "windows/QtRecorderPlatform.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace pellucast {

namespace {

std::uint64_t flagsFromQt(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::AltModifier)
        flags |= VoiceShortcut::kOptionFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= VoiceShortcut::kCommandFlag;
    if (modifiers & Qt::ControlModifier)
        flags |= VoiceShortcut::kControlFlag;
    if (modifiers & Qt::ShiftModifier)
        flags |= VoiceShortcut::kShiftFlag;
    return flags;
}

class KeyMonitorFilter : public QObject {
  public:
    KeyMonitorFilter(NativeKeyMap map, RecorderPlatform::Handler handler)
        : m_translator(std::move(map)), m_handler(std::move(handler)) {}

    void disable() { m_enabled = false; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_enabled || !watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed for the recorder, so no menu or window shortcut fires meanwhile.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto translated = m_translator.translate(*static_cast<QKeyEvent*>(event));
            if (!translated)
                return true;
            const bool swallow = m_handler(*translated);
            return swallow || translated->type == RecorderKeyEvent::Type::other;
        }
        default:
            return false;
        }
    }

  private:
    RecorderEventTranslator m_translator;
    RecorderPlatform::Handler m_handler;
    bool m_enabled = true;
};

} // namespace

std::optional<RecorderKeyEvent> RecorderEventTranslator::translate(const QKeyEvent& event) {
    const std::optional<int> code = m_map ? m_map(event.nativeScanCode()) : std::nullopt;
    if (!code)
        return std::nullopt;
    const bool press = event.type() == QEvent::KeyPress;
    if (VoiceShortcut::isModifierKeyCode(*code)) {
        if (event.isAutoRepeat())
            return std::nullopt;
        if (press)
            m_heldModifiers.insert(*code);
        else
            m_heldModifiers.erase(*code);
        std::uint64_t flags = 0;
        for (int held : m_heldModifiers)
            flags |= VoiceShortcut::modifierFlag(held).value_or(0);
        return RecorderKeyEvent{RecorderKeyEvent::Type::flagsChanged, *code, flags};
    }
    if (!press)
        return RecorderKeyEvent{RecorderKeyEvent::Type::other, *code, 0};
    return RecorderKeyEvent{RecorderKeyEvent::Type::keyDown, *code, flagsFromQt(event.modifiers())};
}

RecorderPlatform qtRecorderPlatform(NativeKeyMap map) {
    RecorderPlatform platform;
    platform.installKeyMonitor = [map](RecorderPlatform::Handler handler) {
        auto* filter = new KeyMonitorFilter(map, std::move(handler));
        qApp->installEventFilter(filter);
        QPointer<KeyMonitorFilter> guard(filter);
        return Subscription([guard] {
            if (!guard)
                return;
            // The handler may be the caller of this release: keep it alive until the
            // event it handles has been delivered.
            guard->disable();
            qApp->removeEventFilter(guard);
            guard->deleteLater();
        });
    };
    platform.observeWindowResign = [](std::function<void()> onResign) {
        auto* context = new QObject;
        // Menus and tooltips are windows of their own on this platform; opening or
        // closing one is no resignation. Another window, or none, is.
        auto isTransient = [](QWindow* w) {
            return w && (w->type() == Qt::Popup || w->type() == Qt::ToolTip);
        };
        QWindow* start = QGuiApplication::focusWindow();
        if (!start || isTransient(start)) {
            QWidget* active = QApplication::activeWindow();
            start = active ? active->windowHandle() : nullptr;
        }
        QPointer<QWindow> startWindow(start);
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, context,
                         [onResign, startWindow, isTransient](QWindow* now) {
                             if (isTransient(now))
                                 return;
                             if (!now || (startWindow && now != startWindow))
                                 onResign();
                         });
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context,
                         [onResign](Qt::ApplicationState state) {
                             if (state != Qt::ApplicationActive)
                                 onResign();
                         });
        QPointer<QObject> guard(context);
        return Subscription([guard] {
            if (!guard)
                return;
            guard->disconnect();
            QObject::disconnect(qGuiApp, nullptr, guard, nullptr);
            guard->deleteLater();
        });
    };
    return platform;
}

} // namespace pellucast
