#include "platform/QtClipboard.h"

#include "platform/x11/X11Client.h"
#include "platform/x11/X11Selection.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace pellucast::platform {

namespace {

// Tells its owner when another program fetches the text: Qt serves every selection
// request through retrieveData(), and the answer is on its way once it returns. Qt's
// own reads in this process come through here too; they happen outside a request.
class TrackedMimeData final : public QMimeData {
  public:
    TrackedMimeData(QtClipboard* clipboard, std::function<void(const ClipboardFetch&)> onTextFetched)
        : m_clipboard(clipboard), m_onTextFetched(std::move(onTextFetched)) {}

  protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        QVariant value = QMimeData::retrieveData(format, type);
        if (m_onTextFetched && m_clipboard && m_clipboard->servingRequest() &&
            format.startsWith(QLatin1String("text/plain")))
            QMetaObject::invokeMethod(
                m_clipboard,
                [done = m_onTextFetched, fetch = *m_clipboard->servingRequest()] { done(fetch); },
                Qt::QueuedConnection);
        return value;
    }

  private:
    QPointer<QtClipboard> m_clipboard;
    std::function<void(const ClipboardFetch&)> m_onTextFetched;
};

} // namespace

namespace {

// The targets Qt reads as its "text/plain", in the order Qt prefers them.
constexpr std::string_view kTextTargets[] = {"UTF8_STRING", "STRING", "TEXT", "text/plain"};

constexpr std::chrono::milliseconds kDataStepTimeout{5000};

bool isTextTarget(const std::string& name) {
    return std::find(std::begin(kTextTargets), std::end(kTextTargets), name) != std::end(kTextTargets);
}

} // namespace

QtClipboard::QtClipboard(QClipboard::Mode mode, std::chrono::milliseconds ownerTimeout, QObject* parent)
    : QObject(parent), m_mode(mode), m_selection(std::make_unique<x11::X11Selection>(
                                         mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD")),
      m_ownerTimeout(ownerTimeout) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == m_mode)
            ++m_changeCount;
    });
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) {
        const char* name = mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD";
        xcb_connection_t* c = x11->connection();
        if (auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr)) {
            m_atom = reply->atom;
            std::free(reply);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

QtClipboard::~QtClipboard() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool QtClipboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Qt answers a selection request right after its filters have seen it, on this
    // thread; whatever event comes next ends it.
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST || m_atom == 0 ||
        request->selection != m_atom) {
        m_request.reset();
        return false;
    }
    m_request = ClipboardFetch{x11::clientOfWindow(request->requestor), std::chrono::steady_clock::now()};
    // Nor does the request outlast the turn of the event loop that answered it.
    QMetaObject::invokeMethod(
        this,
        [this, serial = ++m_requestSerial] {
            if (serial == m_requestSerial)
                m_request.reset();
        },
        Qt::QueuedConnection);
    return false;
}

bool QtClipboard::isSavedFormat(const QString& format) {
    static const QStringList notData = {"TARGETS",      "MULTIPLE", "TIMESTAMP",
                                        "SAVE_TARGETS", "PIXMAP",   "BITMAP"};
    if (notData.contains(format) || format == QLatin1String("application/x-qt-image"))
        return false;
    return !format.startsWith(QLatin1String("image/")) || format == QLatin1String("image/png");
}

std::vector<std::string> QtClipboard::targetsToSave(const std::vector<std::string>& offered) {
    std::string text;
    for (std::string_view preferred : kTextTargets)
        if (text.empty() && std::find(offered.begin(), offered.end(), preferred) != offered.end())
            text = preferred;
    std::vector<std::string> targets;
    for (const std::string& name : offered) {
        // The text takes the place of the first text target the owner lists.
        const std::string& wanted = isTextTarget(name) ? text : name;
        if ((isTextTarget(name) || isSavedFormat(QString::fromStdString(name))) &&
            std::find(targets.begin(), targets.end(), wanted) == targets.end())
            targets.push_back(wanted);
    }
    return targets;
}

ClipboardEntries QtClipboard::savedEntries(const std::vector<std::string>& targets,
                                           const std::vector<std::optional<QByteArray>>& data) {
    ClipboardEntries entries;
    for (std::size_t i = 0; i < targets.size() && i < data.size(); ++i) {
        if (!data[i])
            continue;
        if (!isTextTarget(targets[i])) {
            entries.emplace_back(QString::fromStdString(targets[i]), *data[i]);
            continue;
        }
        // As Qt reads it: without a closing NUL, STRING and TEXT in Latin-1.
        QByteArray text = *data[i];
        if (text.endsWith('\0'))
            text.chop(1);
        if (targets[i] == "STRING" || targets[i] == "TEXT")
            text = QString::fromLatin1(text).toUtf8();
        entries.emplace_back(QStringLiteral("text/plain"), text);
    }
    return entries;
}

bool QtClipboard::ownedHere(unsigned long owner) const {
    // Every window Qt makes carries an id from its connection's range.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (owner == 0 || !x11 || !x11->connection())
        return false;
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    return (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

bool QtClipboard::qtOwns() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return m_mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

void QtClipboard::catchUp() {
    // Qt learns of another program's claim from events it has not necessarily handled
    // yet; until it has, it would claim the selection with an outdated time (which the
    // server ignores). The server says who owns it.
    if (ownedHere(m_selection->owner()))
        return;
    QElapsedTimer waited;
    waited.start();
    while (qtOwns() && waited.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (qtOwns())
            QThread::usleep(200);
    }
}

ClipboardEntries QtClipboard::read() {
    const unsigned long owner = m_selection->owner();
    if (owner == 0)
        return {};
    if (ownedHere(owner)) {
        // What Qt serves the others is what it holds.
        ClipboardEntries entries;
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(m_mode))
            for (const QString& format : data->formats())
                if (isSavedFormat(format))
                    entries.emplace_back(format, data->data(format));
        return entries;
    }
    const std::optional<std::vector<std::string>> offered = m_selection->targets(m_ownerTimeout);
    if (!offered)
        return {};
    const std::vector<std::string> targets = targetsToSave(*offered);
    // An owner that answered may still take its time to produce a large content, as it
    // may with Qt's own reads: each step of the transfer gets as long as Qt would give it.
    return savedEntries(targets, m_selection->fetch(targets, std::max(m_ownerTimeout, kDataStepTimeout)));
}

bool QtClipboard::write(const ClipboardEntries& entries,
                        std::function<void(const ClipboardFetch&)> onTextFetched) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    catchUp();
    for (int attempt = 0; attempt < 25; ++attempt) {
        auto* data = new TrackedMimeData(this, onTextFetched);
        for (const auto& [format, bytes] : entries)
            data->setData(format, bytes);
        clipboard->setMimeData(data, m_mode); // the clipboard takes ownership
        if (ownedHere(m_selection->owner()) && qtOwns())
            return true;
        // Claimed with an outdated time: let Qt catch up on events and claim again.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(2);
    }
    return false;
}

} // namespace pellucast::platform
