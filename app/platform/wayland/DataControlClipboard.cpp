#include "platform/wayland/DataControlClipboard.h"

#include "platform/wayland/WaylandDisplay.h"

#include <QSocketNotifier>
#include <QTimer>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pellucast::platform::wayland {

using Clock = std::chrono::steady_clock;

struct DataControlClipboard::Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::vector<std::string> types;
    ~Offer() {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
};

struct DataControlClipboard::Source {
    DataControlClipboard* owner = nullptr;
    zwlr_data_control_source_v1* source = nullptr;
    std::shared_ptr<const ClipboardEntries> entries;
    std::function<void(const ClipboardFetch&)> onTextFetched;
    ~Source() {
        if (source)
            zwlr_data_control_source_v1_destroy(source);
    }
};

namespace {

// Texts reach most programs under one of these names; a text written as "text/plain" is
// offered under all of them.
constexpr const char* kTextAliases[] = {"text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT"};

void onOfferType(void* data, zwlr_data_control_offer_v1*, const char* type) {
    static_cast<DataControlClipboard::Offer*>(data)->types.emplace_back(type);
}
const zwlr_data_control_offer_v1_listener kOfferListener = {onOfferType};

// A pending write of bytes to a reader's pipe, finished from the event loop.
class PipeWriter : public QObject {
  public:
    PipeWriter(int fd, QByteArray bytes, std::function<void()> done, QObject* parent)
        : QObject(parent), m_fd(fd), m_bytes(std::move(bytes)), m_done(std::move(done)),
          m_notifier(fd, QSocketNotifier::Write) {
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { pump(); });
        // A reader that stops reading must not keep the pipe forever.
        QTimer::singleShot(5000, this, [this] { finish(false); });
        pump();
    }
    ~PipeWriter() override {
        if (m_fd >= 0)
            close(m_fd);
    }

  private:
    void pump() {
        while (m_written < m_bytes.size()) {
            const ssize_t n = ::write(m_fd, m_bytes.constData() + m_written, std::size_t(m_bytes.size() - m_written));
            if (n > 0) {
                m_written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            finish(false);
            return;
        }
        finish(true);
    }
    void finish(bool complete) {
        if (m_finished)
            return;
        m_finished = true;
        m_notifier.setEnabled(false);
        close(m_fd);
        m_fd = -1;
        if (complete && m_done)
            m_done();
        deleteLater();
    }

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_written = 0;
    std::function<void()> m_done;
    QSocketNotifier m_notifier;
    bool m_finished = false;
};

} // namespace

struct DeviceListener {
    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<DataControlClipboard*>(data);
        auto o = std::make_unique<DataControlClipboard::Offer>();
        o->offer = offer;
        zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, o.get());
        self->m_offers.push_back(std::move(o));
    }
    static void forget(DataControlClipboard* self, zwlr_data_control_offer_v1* offer) {
        std::erase_if(self->m_offers, [&](const auto& o) { return o->offer == offer; });
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<DataControlClipboard*>(data);
        if (self->m_which == DataControlClipboard::Which::clipboard)
            self->selectionChanged(offer);
        else if (offer)
            forget(self, offer);
    }
    static void primarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<DataControlClipboard*>(data);
        if (self->m_which == DataControlClipboard::Which::primary)
            self->selectionChanged(offer);
        else if (offer)
            forget(self, offer);
    }
    static void finished(void* data, zwlr_data_control_device_v1*) {
        auto* self = static_cast<DataControlClipboard*>(data);
        self->m_selection = nullptr;
        self->m_offers.clear();
        zwlr_data_control_device_v1_destroy(self->m_device);
        self->m_device = nullptr;
    }
    static void send(void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
        auto* source = static_cast<DataControlClipboard::Source*>(data);
        source->owner->serve(*source, type, fd);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1*) {
        auto* source = static_cast<DataControlClipboard::Source*>(data);
        source->owner->sourceCancelled(*source);
    }
};

namespace {
const zwlr_data_control_device_v1_listener kDeviceListener = {
    DeviceListener::dataOffer, DeviceListener::selection, DeviceListener::finished,
    DeviceListener::primarySelection};
const zwlr_data_control_source_v1_listener kSourceListener = {DeviceListener::send, DeviceListener::cancelled};
} // namespace

std::unique_ptr<DataControlClipboard> DataControlClipboard::create(WaylandDisplay& display, Which which,
                                                                   std::chrono::milliseconds ownerTimeout) {
    std::unique_ptr<DataControlClipboard> self(new DataControlClipboard(display, which, ownerTimeout));
    const auto global = display.globals().find("zwlr_data_control_manager_v1");
    if (global == display.globals().end() || !display.seat())
        return nullptr;
    if (which == Which::primary && global->second.version < 2)
        return nullptr;
    self->m_manager = static_cast<zwlr_data_control_manager_v1*>(
        display.bind("zwlr_data_control_manager_v1", &zwlr_data_control_manager_v1_interface, 2));
    self->m_device = zwlr_data_control_manager_v1_get_data_device(self->m_manager, display.seat());
    zwlr_data_control_device_v1_add_listener(self->m_device, &kDeviceListener, self.get());
    // The current selection arrives at once: know it before the first read.
    if (!display.roundtrip())
        return nullptr;
    return self;
}

DataControlClipboard::DataControlClipboard(WaylandDisplay& display, Which which,
                                           std::chrono::milliseconds ownerTimeout)
    : m_display(display), m_which(which), m_ownerTimeout(ownerTimeout) {}

DataControlClipboard::~DataControlClipboard() {
    m_source.reset();
    m_selection = nullptr;
    m_offers.clear();
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    m_display.flush();
}

void DataControlClipboard::selectionChanged(zwlr_data_control_offer_v1* offer) {
    Offer* previous = m_selection;
    m_selection = nullptr;
    for (const auto& o : m_offers)
        if (o->offer == offer)
            m_selection = o.get();
    if (previous && previous != m_selection)
        std::erase_if(m_offers, [&](const auto& o) { return o.get() == previous; });
    // Our own write comes back as a selection event too; write() counts it itself.
    if (!m_writing)
        ++m_changeCount;
}

std::vector<std::string> DataControlClipboard::typesToSave(const std::vector<std::string>& offered) {
    const bool png = std::find(offered.begin(), offered.end(), "image/png") != offered.end();
    std::vector<std::string> out;
    for (const std::string& t : offered) {
        if (t == "TARGETS" || t == "MULTIPLE" || t == "TIMESTAMP" || t == "SAVE_TARGETS")
            continue;
        if (png && t.starts_with("image/") && t != "image/png")
            continue;
        if (std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(t);
    }
    return out;
}

bool DataControlClipboard::isTextType(const std::string& type) {
    return type.starts_with("text/plain") || type == "UTF8_STRING" || type == "STRING" || type == "TEXT";
}

std::optional<QByteArray> DataControlClipboard::receive(zwlr_data_control_offer_v1* offer, const std::string& type,
                                                        std::chrono::milliseconds firstByte) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    zwlr_data_control_offer_v1_receive(offer, type.c_str(), fds[1]);
    close(fds[1]);
    if (!m_display.flush()) {
        close(fds[0]);
        return std::nullopt;
    }
    QByteArray bytes;
    auto deadline = Clock::now() + firstByte;
    bool any = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            close(fds[0]);
            return std::nullopt;
        }
        char chunk[65536];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(chunk, n);
        if (!any) {
            // An owner that has started answering gets longer for the rest (a large image).
            any = true;
            deadline = Clock::now() + std::chrono::seconds(5);
        }
    }
    close(fds[0]);
    return bytes;
}

ClipboardEntries DataControlClipboard::read() {
    m_display.dispatchPending();
    if (m_source)
        return *m_source->entries;
    if (!m_selection)
        return {};
    ClipboardEntries out;
    bool first = true;
    for (const std::string& type : typesToSave(m_selection->types)) {
        auto bytes = receive(m_selection->offer, type, first ? m_ownerTimeout : std::chrono::milliseconds(5000));
        if (!bytes) {
            if (first)
                return {}; // the owner does not answer
            continue;
        }
        first = false;
        out.emplace_back(QString::fromStdString(type), std::move(*bytes));
    }
    return out;
}

void DataControlClipboard::write(const ClipboardEntries& entries,
                                 std::function<void(const ClipboardFetch&)> onTextFetched) {
    if (!m_device)
        return;
    auto all = std::make_shared<ClipboardEntries>(entries);
    const auto has = [&](const QString& type) {
        return std::any_of(all->begin(), all->end(), [&](const auto& e) { return e.first == type; });
    };
    for (const auto& [type, bytes] : entries)
        if (type == QStringLiteral("text/plain"))
            for (const char* alias : kTextAliases)
                if (!has(QString::fromLatin1(alias)))
                    all->emplace_back(QString::fromLatin1(alias), bytes);

    auto source = std::make_unique<Source>();
    source->owner = this;
    source->entries = all;
    source->onTextFetched = std::move(onTextFetched);
    source->source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source->source, &kSourceListener, source.get());
    for (const auto& entry : *all)
        zwlr_data_control_source_v1_offer(source->source, entry.first.toUtf8().constData());
    if (m_which == Which::primary)
        zwlr_data_control_device_v1_set_primary_selection(m_device, source->source);
    else
        zwlr_data_control_device_v1_set_selection(m_device, source->source);
    m_source = std::move(source);
    // The compositor's echo of this selection is our own change, not somebody else's.
    m_writing = true;
    m_display.roundtrip();
    m_writing = false;
    ++m_changeCount;
}

void DataControlClipboard::serve(Source& source, const std::string& type, int fd) {
    const auto entries = source.entries;
    const auto it = std::find_if(entries->begin(), entries->end(),
                                 [&](const auto& e) { return e.first.toStdString() == type; });
    if (it == entries->end()) {
        close(fd);
        return;
    }
    std::function<void()> done;
    if (isTextType(type) && source.onTextFetched) {
        // Reported only while this content is still the clipboard's.
        const ClipboardFetch fetch{std::nullopt, std::chrono::steady_clock::now()};
        done = [this, src = &source, callback = source.onTextFetched, fetch] {
            if (m_source && m_source.get() == src)
                callback(fetch);
        };
    }
    // A child of the clipboard: it goes with it, and so does the callback that holds it.
    new PipeWriter(fd, it->second, std::move(done), this);
}

void DataControlClipboard::sourceCancelled(Source& source) {
    if (m_source.get() == &source)
        m_source.reset();
}

} // namespace pellucast::platform::wayland
