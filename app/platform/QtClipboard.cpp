#include "platform/QtClipboard.h"

#include "platform/x11/X11SelectionOwner.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>

namespace pellucast::platform {

namespace {

// Tells its owner when another program fetches the text: Qt serves every selection
// request through retrieveData(), and the answer is on its way once it returns.
class TrackedMimeData final : public QMimeData {
  public:
    TrackedMimeData(QObject* context, std::function<void()> onTextFetched)
        : m_context(context), m_onTextFetched(std::move(onTextFetched)) {}

  protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        QVariant value = QMimeData::retrieveData(format, type);
        if (m_onTextFetched && m_context && format.startsWith(QLatin1String("text/plain")))
            QMetaObject::invokeMethod(m_context, m_onTextFetched, Qt::QueuedConnection);
        return value;
    }

  private:
    QPointer<QObject> m_context;
    std::function<void()> m_onTextFetched;
};

} // namespace

QtClipboard::QtClipboard(std::chrono::milliseconds ownerTimeout, QObject* parent)
    : QObject(parent), m_owner(std::make_unique<x11::SelectionOwner>("CLIPBOARD")),
      m_ownerTimeout(ownerTimeout) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

QtClipboard::~QtClipboard() = default;

bool QtClipboard::isSavedFormat(const QString& format) {
    static const QStringList protocolTargets = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
    if (protocolTargets.contains(format) || format == QLatin1String("application/x-qt-image"))
        return false;
    return !format.startsWith(QLatin1String("image/")) || format == QLatin1String("image/png");
}

unsigned long QtClipboard::catchUp() {
    // Qt learns of another program's copy from events it has not necessarily handled
    // yet; until it has, it would read its own stale content and claim the clipboard
    // with an outdated time (which the server ignores). The server says who owns it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    const unsigned long owner = m_owner->window();
    const bool ours = owner != 0 && owner == m_ownWindow;
    QElapsedTimer waited;
    waited.start();
    while (!ours && clipboard->ownsClipboard() && waited.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (clipboard->ownsClipboard())
            QThread::usleep(200);
    }
    return owner;
}

ClipboardEntries QtClipboard::read() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const unsigned long owner = catchUp();
    const bool ours = owner != 0 && owner == m_ownWindow;
    if (owner == 0 || (!ours && !m_owner->answers(m_ownerTimeout)))
        return {};
    // A refusal for an outdated time that still slips through is asked again.
    ClipboardEntries entries;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!ours)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const QMimeData* data = clipboard->mimeData();
        if (!data)
            return {};
        entries.clear();
        bool refused = data->formats().isEmpty();
        for (const QString& format : data->formats()) {
            if (!isSavedFormat(format))
                continue;
            QByteArray bytes = data->data(format);
            if (bytes.isNull())
                refused = true;
            else
                entries.emplace_back(format, std::move(bytes));
        }
        if (!refused || ours)
            break;
        QThread::msleep(5);
    }
    return entries;
}

void QtClipboard::write(const ClipboardEntries& entries, std::function<void()> onTextFetched) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    catchUp();
    for (int attempt = 0; attempt < 25; ++attempt) {
        auto* data = new TrackedMimeData(this, onTextFetched);
        for (const auto& [format, bytes] : entries)
            data->setData(format, bytes);
        clipboard->setMimeData(data); // the clipboard takes ownership
        const unsigned long owner = m_owner->window();
        if (owner != 0 && (m_ownWindow == 0 || owner == m_ownWindow) && clipboard->ownsClipboard()) {
            m_ownWindow = owner;
            return;
        }
        // Claimed with an outdated time: let Qt catch up on events and claim again.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
}

} // namespace pellucast::platform
