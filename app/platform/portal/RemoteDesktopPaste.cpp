#include "platform/portal/RemoteDesktopPaste.h"

#include "platform/portal/RemoteDesktopFlow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QPointer>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pellucast::portal {

namespace {

bool isText(const QString& mimeType) {
    return mimeType.startsWith(QLatin1String("text/plain")) || mimeType == QLatin1String("UTF8_STRING") ||
           mimeType == QLatin1String("STRING") || mimeType == QLatin1String("TEXT");
}

// Reads `fd` to its end, giving up after `timeout`; closes it.
std::optional<QByteArray> readAll(int fd, std::chrono::milliseconds timeout) {
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    char buffer[16384];
    for (;;) {
        const auto left = timeout.count() - clock.elapsed();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, n);
        } else if (n == 0) {
            ::close(fd);
            return data;
        } else if (errno != EINTR && errno != EAGAIN) {
            ::close(fd);
            return std::nullopt;
        }
    }
}

// Writes all of `data` to `fd` within `timeout`; closes it.
bool writeAll(int fd, const QByteArray& data, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < data.size()) {
        const auto left = timeout.count() - clock.elapsed();
        pollfd p{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    ::close(fd);
    return done == data.size();
}

} // namespace

RemoteDesktopKeyInjector::RemoteDesktopKeyInjector(std::shared_ptr<RemoteDesktopChannel> channel)
    : m_channel(std::move(channel)) {}

bool RemoteDesktopKeyInjector::available() {
    if (!m_channel)
        return false;
    // Asked once per dictation: the text of this one is copied where it can be.
    if (!m_channel->isActive())
        m_channel->askAgain();
    return m_channel->isActive();
}

std::optional<platform::PasteKeystroke> RemoteDesktopKeyInjector::keystrokeForFocus() {
    return platform::PasteKeystroke::ctrlV;
}

std::optional<platform::DisplayClient> RemoteDesktopKeyInjector::focusedClient() {
    return std::nullopt;
}

bool RemoteDesktopKeyInjector::postPaste(platform::PasteKeystroke keystroke) {
    if (!available())
        return false;
    const bool fresh = m_channel->isFresh();
    m_channel->markUsed();
    const auto chord = keysymsForPaste(keystroke, false);
    if (fresh) {
        // A session's first key gives the seat a new keyboard, and windows take keys from
        // it only once they have bound it: a chord sent at once is lost (seen on mutter
        // with a fresh seat). The tap goes first, the chord after that round trip.
        auto tap = keysymsForPaste(keystroke, true);
        tap.resize(tap.size() - chord.size());
        if (!m_channel->notifyKeysyms(tap))
            return false;
        QThread::msleep(kFreshKeyboardSettle.count());
    }
    return m_channel->notifyKeysyms(chord);
}

RemoteDesktopClipboard::RemoteDesktopClipboard(std::shared_ptr<RemoteDesktopChannel> channel,
                                               FormatLister listFormats)
    : m_channel(std::move(channel)), m_listFormats(std::move(listFormats)) {
    connect(m_channel.get(), &RemoteDesktopChannel::selectionOwnerChanged, this,
            &RemoteDesktopClipboard::onOwnerChanged);
    connect(m_channel.get(), &RemoteDesktopChannel::selectionTransfer, this, &RemoteDesktopClipboard::onTransfer);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kReadsSettled);
    connect(&m_quiet, &QTimer::timeout, this, &RemoteDesktopClipboard::reportFetched);
}

RemoteDesktopClipboard::~RemoteDesktopClipboard() = default;

platform::ClipboardEntries RemoteDesktopClipboard::read() {
    if (!m_owned.empty())
        return m_owned; // still ours: the desktop would only ask us for it
    platform::ClipboardEntries entries;
    // What was on the clipboard before the session began is never announced: its
    // formats as the X11 side lists them (the selection protocol's own names, which have
    // no "/", left out), else the formats programs commonly offer.
    static const QStringList kCommonFormats{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                            QStringLiteral("text/html"), QStringLiteral("text/uri-list"),
                                            QStringLiteral("image/png")};
    bool listed = m_offeredKnown;
    QStringList formats = m_offered;
    if (!listed && m_listFormats)
        if (const auto names = m_listFormats()) {
            formats.clear();
            for (const QString& name : *names)
                if (name.contains(QLatin1Char('/')))
                    formats << name;
            listed = !formats.isEmpty();
        }
    if (!listed)
        formats = kCommonFormats;
    for (const QString& mime : formats) {
        const int fd = m_channel->selectionRead(mime);
        if (fd < 0)
            continue;
        auto data = readAll(fd, kReadTimeout);
        if (!data)
            return {}; // an owner that does not answer: nothing trustworthy to keep
        // mutter answers a format nobody offers with no bytes.
        if (!data->isEmpty() || listed)
            entries.emplace_back(mime, *data);
    }
    return entries;
}

bool RemoteDesktopClipboard::write(const platform::ClipboardEntries& entries,
                                   std::function<void(const platform::ClipboardFetch&)> onTextFetched) {
    QStringList mimes;
    for (const auto& [mime, data] : entries)
        mimes << mime;
    // A refused, closed or not yet approved session takes nothing: the clipboard still
    // holds what it held, and nothing of ours may answer for it.
    if (!m_channel->clipboardEnabled())
        m_channel->askAgain();
    if (!m_channel->clipboardEnabled() || !m_channel->setSelection(mimes)) {
        m_owned.clear();
        m_onTextFetched = {};
        m_quiet.stop();
        return false;
    }
    m_owned = entries;
    m_onTextFetched = std::move(onTextFetched);
    m_textFetched = false;
    m_quiet.stop();
    ++m_changeCount;
    m_offered = mimes;
    m_offeredKnown = true;
    // Owner changes still queued from before this write describe older content.
    m_awaitingEcho = true;
    // The previous owner learns that it lost the clipboard when the desktop announces the
    // change; a paste keystroke sent before that can make it paste its own old content.
    m_inWrite = true;
    QEventLoop wait;
    QTimer::singleShot(kEchoTimeout, &wait, &QEventLoop::quit);
    const auto echo = connect(this, &RemoteDesktopClipboard::ownershipConfirmed, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(echo);
    m_inWrite = false;
    return true;
}

void RemoteDesktopClipboard::onOwnerChanged(const QStringList& mimeTypes, bool sessionIsOwner) {
    if (sessionIsOwner || m_awaitingEcho) {
        if (sessionIsOwner && m_awaitingEcho) {
            m_awaitingEcho = false;
            emit ownershipConfirmed();
        }
        return; // our own write, or news older than it
    }
    m_owned.clear();
    m_onTextFetched = {};
    m_quiet.stop();
    ++m_changeCount;
    m_offered = mimeTypes;
    m_offeredKnown = true;
}

void RemoteDesktopClipboard::onTransfer(const QString& mimeType, std::uint32_t serial) {
    const int fd = m_channel->selectionWrite(serial);
    if (fd < 0)
        return;
    QByteArray data;
    bool found = false;
    for (const auto& [mime, bytes] : m_owned)
        if (mime == mimeType) {
            data = bytes;
            found = true;
        }
    const bool ok = found && writeAll(fd, data, kReadTimeout);
    if (!found)
        ::close(fd);
    m_channel->selectionWriteDone(serial, ok);
    // Programs read a new clipboard as soon as it is announced, before any keystroke:
    // only a read after the write is done counts, and the report waits until the reads
    // have stopped for a moment, because taking the clipboard back cancels a read that
    // is still on its way (the paste itself would then get nothing).
    if (m_inWrite || !m_onTextFetched)
        return;
    if (ok && isText(mimeType)) {
        m_textFetched = true;
        m_lastFetchAt = std::chrono::steady_clock::now();
    }
    if (m_textFetched)
        m_quiet.start();
}

void RemoteDesktopClipboard::reportFetched() {
    if (m_textFetched && m_onTextFetched)
        m_onTextFetched({std::nullopt, m_lastFetchAt});
}

} // namespace pellucast::portal
