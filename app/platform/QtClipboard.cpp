#include "platform/QtClipboard.h"

#include "platform/x11/X11SelectionOwner.h"

#include <QClipboard>
#include <QCoreApplication>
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
    : QObject(parent), m_ownerTimeout(ownerTimeout) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

bool QtClipboard::isSavedFormat(const QString& format) {
    static const QStringList protocolTargets = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
    if (protocolTargets.contains(format) || format == QLatin1String("application/x-qt-image"))
        return false;
    return !format.startsWith(QLatin1String("image/")) || format == QLatin1String("image/png");
}

ClipboardEntries QtClipboard::read() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard() &&
        x11::probeClipboardOwner(m_ownerTimeout) != x11::SelectionOwner::answers)
        return {};
    // Qt asks the owner with the last server time it has seen; an owner that took the
    // clipboard after that refuses the request. Letting Qt handle the owner change
    // (queued to us before the probe's answer) brings its time up to date; a refusal
    // that still slips through is asked again.
    ClipboardEntries entries;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!clipboard->ownsClipboard())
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
        if (!refused || clipboard->ownsClipboard())
            break;
        QThread::msleep(5);
    }
    return entries;
}

void QtClipboard::write(const ClipboardEntries& entries, std::function<void()> onTextFetched) {
    auto* data = new TrackedMimeData(this, std::move(onTextFetched));
    for (const auto& [format, bytes] : entries)
        data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data); // the clipboard takes ownership
}

} // namespace pellucast::platform
