#include "platform/wayland/DataControlClipboard.h"

#include "platform/wayland/WaylandDisplay.h"

#include <QSocketNotifier>
#include <QTimer>

#include "platform/DesktopIntegration.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pellucast::platform::wayland {

using Clock = std::chrono::steady_clock;

// The requests the clipboard makes, on the objects of either protocol.
struct DataControlClipboard::Protocol {
    const char* global;
    const wl_interface* managerInterface;
    unsigned version;        ///< the highest version the clipboard knows
    unsigned primaryVersion; ///< the first version with the primary selection
    wl_proxy* (*getDevice)(wl_proxy* manager, wl_seat* seat, DataControlClipboard* owner);
    wl_proxy* (*createSource)(wl_proxy* manager, Source* source);
    void (*offer)(wl_proxy* source, const char* type);
    void (*setSelection)(wl_proxy* device, wl_proxy* source, Which which);
    void (*receive)(wl_proxy* offer, const char* type, int fd);
    void (*destroyManager)(wl_proxy*);
    void (*destroyDevice)(wl_proxy*);
    void (*destroySource)(wl_proxy*);
    void (*destroyOffer)(wl_proxy*);
};

struct DataControlClipboard::Offer {
    const Protocol* protocol = nullptr;
    wl_proxy* offer = nullptr;
    std::vector<std::string> types;
    ~Offer() {
        if (offer)
            protocol->destroyOffer(offer);
    }
};

struct DataControlClipboard::Source {
    DataControlClipboard* owner = nullptr;
    wl_proxy* source = nullptr;
    std::shared_ptr<const ClipboardEntries> entries;
    std::function<void(const ClipboardFetch&)> onTextFetched;
    ~Source() {
        if (source)
            owner->m_protocol->destroySource(source);
    }
};

namespace {

// Texts reach most programs under one of these names; a text written as "text/plain" is
// offered under all of them.
constexpr const char* kTextAliases[] = {"text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT"};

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

namespace {
// Either protocol's generated interface, named alike so that one binding serves both.
struct ExtNames {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr const char* global = "ext_data_control_manager_v1";
    static constexpr const wl_interface* interface = &ext_data_control_manager_v1_interface;
    static constexpr unsigned version = 1;
    static constexpr unsigned primaryVersion = 1;
    static constexpr auto getDevice = ext_data_control_manager_v1_get_data_device;
    static constexpr auto createSource = ext_data_control_manager_v1_create_data_source;
    static constexpr auto destroyManager = ext_data_control_manager_v1_destroy;
    static constexpr auto addDeviceListener = ext_data_control_device_v1_add_listener;
    static constexpr auto setSelection = ext_data_control_device_v1_set_selection;
    static constexpr auto setPrimarySelection = ext_data_control_device_v1_set_primary_selection;
    static constexpr auto destroyDevice = ext_data_control_device_v1_destroy;
    static constexpr auto addSourceListener = ext_data_control_source_v1_add_listener;
    static constexpr auto offer = ext_data_control_source_v1_offer;
    static constexpr auto destroySource = ext_data_control_source_v1_destroy;
    static constexpr auto addOfferListener = ext_data_control_offer_v1_add_listener;
    static constexpr auto receive = ext_data_control_offer_v1_receive;
    static constexpr auto destroyOffer = ext_data_control_offer_v1_destroy;
};

struct WlrNames {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr const char* global = "zwlr_data_control_manager_v1";
    static constexpr const wl_interface* interface = &zwlr_data_control_manager_v1_interface;
    static constexpr unsigned version = 2;
    static constexpr unsigned primaryVersion = 2;
    static constexpr auto getDevice = zwlr_data_control_manager_v1_get_data_device;
    static constexpr auto createSource = zwlr_data_control_manager_v1_create_data_source;
    static constexpr auto destroyManager = zwlr_data_control_manager_v1_destroy;
    static constexpr auto addDeviceListener = zwlr_data_control_device_v1_add_listener;
    static constexpr auto setSelection = zwlr_data_control_device_v1_set_selection;
    static constexpr auto setPrimarySelection = zwlr_data_control_device_v1_set_primary_selection;
    static constexpr auto destroyDevice = zwlr_data_control_device_v1_destroy;
    static constexpr auto addSourceListener = zwlr_data_control_source_v1_add_listener;
    static constexpr auto offer = zwlr_data_control_source_v1_offer;
    static constexpr auto destroySource = zwlr_data_control_source_v1_destroy;
    static constexpr auto addOfferListener = zwlr_data_control_offer_v1_add_listener;
    static constexpr auto receive = zwlr_data_control_offer_v1_receive;
    static constexpr auto destroyOffer = zwlr_data_control_offer_v1_destroy;
};
} // namespace

// The typed requests and listeners of one protocol, passing its events on to the clipboard.
template <class P>
struct Binding {
    using Which = DataControlClipboard::Which;

    template <class T>
    static T* typed(wl_proxy* object) {
        return reinterpret_cast<T*>(object);
    }

    static void offerType(void* data, typename P::Offer*, const char* type) {
        static_cast<DataControlClipboard::Offer*>(data)->types.emplace_back(type);
    }
    static void dataOffer(void* data, typename P::Device*, typename P::Offer* offer) {
        auto& o = static_cast<DataControlClipboard*>(data)->offerAnnounced(reinterpret_cast<wl_proxy*>(offer));
        P::addOfferListener(offer, &offerListener, &o);
    }
    static void selection(void* data, typename P::Device*, typename P::Offer* offer) {
        static_cast<DataControlClipboard*>(data)->selectionEvent(Which::clipboard, reinterpret_cast<wl_proxy*>(offer));
    }
    static void primarySelection(void* data, typename P::Device*, typename P::Offer* offer) {
        static_cast<DataControlClipboard*>(data)->selectionEvent(Which::primary, reinterpret_cast<wl_proxy*>(offer));
    }
    static void finished(void* data, typename P::Device*) {
        static_cast<DataControlClipboard*>(data)->deviceFinished();
    }
    static void send(void* data, typename P::Source*, const char* type, std::int32_t fd) {
        auto* source = static_cast<DataControlClipboard::Source*>(data);
        source->owner->serve(*source, type, fd);
    }
    static void cancelled(void* data, typename P::Source*) {
        auto* source = static_cast<DataControlClipboard::Source*>(data);
        source->owner->sourceCancelled(*source);
    }

    static constexpr typename P::OfferListener offerListener = {offerType};
    static constexpr typename P::DeviceListener deviceListener = {dataOffer, selection, finished, primarySelection};
    static constexpr typename P::SourceListener sourceListener = {send, cancelled};

    static constexpr DataControlClipboard::Protocol protocol = {
        P::global,
        P::interface,
        P::version,
        P::primaryVersion,
        [](wl_proxy* manager, wl_seat* seat, DataControlClipboard* owner) {
            auto* device = P::getDevice(typed<typename P::Manager>(manager), seat);
            P::addDeviceListener(device, &deviceListener, owner);
            return reinterpret_cast<wl_proxy*>(device);
        },
        [](wl_proxy* manager, DataControlClipboard::Source* source) {
            auto* created = P::createSource(typed<typename P::Manager>(manager));
            P::addSourceListener(created, &sourceListener, source);
            return reinterpret_cast<wl_proxy*>(created);
        },
        [](wl_proxy* source, const char* type) { P::offer(typed<typename P::Source>(source), type); },
        [](wl_proxy* device, wl_proxy* source, Which which) {
            if (which == Which::primary)
                P::setPrimarySelection(typed<typename P::Device>(device), typed<typename P::Source>(source));
            else
                P::setSelection(typed<typename P::Device>(device), typed<typename P::Source>(source));
        },
        [](wl_proxy* offer, const char* type, int fd) { P::receive(typed<typename P::Offer>(offer), type, fd); },
        [](wl_proxy* manager) { P::destroyManager(typed<typename P::Manager>(manager)); },
        [](wl_proxy* device) { P::destroyDevice(typed<typename P::Device>(device)); },
        [](wl_proxy* source) { P::destroySource(typed<typename P::Source>(source)); },
        [](wl_proxy* offer) { P::destroyOffer(typed<typename P::Offer>(offer)); },
    };
};

std::unique_ptr<DataControlClipboard> DataControlClipboard::create(WaylandDisplay& display, Which which,
                                                                   std::chrono::milliseconds ownerTimeout) {
    const std::string name =
        dataControlGlobal([&](const std::string& global) { return display.globals().count(global) != 0; });
    if (name.empty() || !display.seat())
        return nullptr;
    const Protocol& protocol =
        name == ExtNames::global ? Binding<ExtNames>::protocol : Binding<WlrNames>::protocol;
    // ext-data-control has the primary selection from its first version, and a compositor
    // without one simply never announces it: such a clipboard reads as empty.
    if (which == Which::primary && display.globals().at(name).version < protocol.primaryVersion)
        return nullptr;
    std::unique_ptr<DataControlClipboard> self(new DataControlClipboard(display, which, ownerTimeout));
    self->m_protocol = &protocol;
    self->m_manager = static_cast<wl_proxy*>(display.bind(name, protocol.managerInterface, protocol.version));
    if (!self->m_manager)
        return nullptr;
    self->m_device = protocol.getDevice(self->m_manager, display.seat(), self.get());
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
        m_protocol->destroyDevice(m_device);
    if (m_manager)
        m_protocol->destroyManager(m_manager);
    m_display.flush();
}

const char* DataControlClipboard::protocolGlobal() const {
    return m_protocol->global;
}

DataControlClipboard::Offer& DataControlClipboard::offerAnnounced(wl_proxy* offer) {
    auto o = std::make_unique<Offer>();
    o->protocol = m_protocol;
    o->offer = offer;
    m_offers.push_back(std::move(o));
    return *m_offers.back();
}

void DataControlClipboard::selectionEvent(Which which, wl_proxy* offer) {
    if (which == m_which)
        selectionChanged(offer);
    else if (offer)
        std::erase_if(m_offers, [&](const auto& o) { return o->offer == offer; });
}

void DataControlClipboard::deviceFinished() {
    m_selection = nullptr;
    m_offers.clear();
    m_protocol->destroyDevice(m_device);
    m_device = nullptr;
}

void DataControlClipboard::selectionChanged(wl_proxy* offer) {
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

std::optional<QByteArray> DataControlClipboard::receive(wl_proxy* offer, const std::string& type,
                                                        std::chrono::milliseconds firstByte) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    m_protocol->receive(offer, type.c_str(), fds[1]);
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

bool DataControlClipboard::write(const ClipboardEntries& entries,
                                 std::function<void(const ClipboardFetch&)> onTextFetched) {
    if (!m_device)
        return false;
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
    source->source = m_protocol->createSource(m_manager, source.get());
    for (const auto& entry : *all)
        m_protocol->offer(source->source, entry.first.toUtf8().constData());
    m_protocol->setSelection(m_device, source->source, m_which);
    const Source* written = source.get();
    m_source = std::move(source);
    // The compositor's echo of this selection is our own change, not somebody else's.
    m_writing = true;
    m_display.roundtrip();
    m_writing = false;
    ++m_changeCount;
    // A compositor that refuses the source cancels it at once.
    return m_source.get() == written;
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
