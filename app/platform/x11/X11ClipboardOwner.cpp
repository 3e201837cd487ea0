#include "platform/x11/X11ClipboardOwner.h"

#include "platform/QtClipboard.h"
#include "platform/x11/X11Selection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pellucast::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// The names a text is asked for by on X11; the data is the same UTF-8 for all but the
// Latin-1 ones, which only get the text when it fits.
constexpr const char* kUtf8Aliases[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"};
constexpr const char* kLatin1Aliases[] = {"STRING", "TEXT"};

bool isTextFormat(const std::string& name) {
    return std::any_of(std::begin(kUtf8Aliases), std::end(kUtf8Aliases),
                       [&](const char* a) { return name == a; }) ||
           std::any_of(std::begin(kLatin1Aliases), std::end(kLatin1Aliases),
                       [&](const char* a) { return name == a; });
}

} // namespace

struct X11ClipboardOwner::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, timestamp = XCB_NONE, atomType = XCB_NONE,
               stamp = XCB_NONE;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    std::uint32_t maxBytes = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    Connection() {
        int screenNumber = 0;
        c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem <= 0)
            return;
        // A window that is never shown: the selection's owner, and where the server's
        // time comes from (a property change on it).
        window = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        clipboard = atom("CLIPBOARD");
        targets = atom("TARGETS");
        timestamp = atom("TIMESTAMP");
        atomType = atom("ATOM");
        stamp = atom("PELLUCAST_TIMESTAMP");
        // Room for the request's own header.
        maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    }
    ~Connection() {
        notifier.reset();
        xcb_disconnect(c);
    }

    bool usable() const {
        return !xcb_connection_has_error(c) && window != XCB_NONE && clipboard != XCB_NONE &&
               targets != XCB_NONE;
    }

    xcb_atom_t atom(const std::string& name) {
        auto reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }

    std::string name(xcb_atom_t a) {
        auto reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
        std::string n;
        if (reply)
            n.assign(xcb_get_atom_name_name(reply),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
        std::free(reply);
        return n;
    }

    // The server's time now: owning the selection with CurrentTime would let a request
    // that raced our claim be answered with content it was not asking for (ICCCM 2.1).
    std::optional<xcb_timestamp_t> serverTime(std::vector<xcb_generic_event_t*>& others) {
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(c);
        const auto deadline = Clock::now() + kTimeout;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (p->window == window && p->atom == stamp) {
                        const xcb_timestamp_t time = p->time;
                        std::free(event);
                        return time;
                    }
                }
                others.push_back(event);
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (xcb_connection_has_error(c) || left.count() <= 0)
                return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }
};

X11ClipboardOwner::X11ClipboardOwner() : m_reader(std::make_unique<X11Selection>("CLIPBOARD")) {}

X11ClipboardOwner::~X11ClipboardOwner() = default;

X11ClipboardOwner::Connection* X11ClipboardOwner::connection() {
    if (m_connection && !m_connection->usable()) {
        // The display went away: whatever we owned went with it.
        m_connection.reset();
        if (!m_owned.empty()) {
            m_owned.clear();
            m_onTextFetched = {};
            ++m_changeCount;
        }
    }
    if (!m_connection) {
        auto fresh = std::make_unique<Connection>();
        if (!fresh->usable())
            return nullptr;
        fresh->notifier =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(fresh->c), QSocketNotifier::Read);
        connect(fresh->notifier.get(), &QSocketNotifier::activated, this, &X11ClipboardOwner::drain);
        m_connection = std::move(fresh);
    }
    return m_connection.get();
}

ClipboardEntries X11ClipboardOwner::read() {
    if (!m_owned.empty())
        return m_owned; // asking ourselves through the server would wait for our own answer
    const auto offered = m_reader->targets(kTimeout);
    if (!offered)
        return {};
    const std::vector<std::string> targets = QtClipboard::targetsToSave(*offered);
    return QtClipboard::savedEntries(targets, m_reader->fetch(targets, kTimeout));
}

bool X11ClipboardOwner::write(const ClipboardEntries& entries,
                              std::function<void(const ClipboardFetch&)> onTextFetched) {
    Connection* conn = connection();
    if (!conn)
        return false;
    std::vector<xcb_generic_event_t*> others;
    const auto time = conn->serverTime(others);
    // What came in while we waited for the time was asked of the content before this one.
    for (auto* e : others) {
        handle(e);
        std::free(e);
    }
    if (!time)
        return false;
    xcb_set_selection_owner(conn->c, conn->window, conn->clipboard, *time);
    auto owner =
        xcb_get_selection_owner_reply(conn->c, xcb_get_selection_owner(conn->c, conn->clipboard), nullptr);
    const bool owned = owner && owner->owner == conn->window;
    std::free(owner);
    if (!owned)
        return false;
    conn->ownedSince = *time;
    m_owned = entries;
    m_onTextFetched = std::move(onTextFetched);
    ++m_changeCount;
    drain();
    return true;
}

void X11ClipboardOwner::drain() {
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection->c)) {
        handle(event);
        std::free(event);
        if (!m_connection)
            return;
    }
    // A lost display keeps its socket readable: stop listening until the next write
    // connects again.
    if (xcb_connection_has_error(m_connection->c))
        m_connection->notifier->setEnabled(false);
    else
        xcb_flush(m_connection->c);
}

void X11ClipboardOwner::handle(const void* xcbEvent) {
    if (!m_connection)
        return;
    Connection& conn = *m_connection;
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_CLEAR) {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        if (clear->selection == conn.clipboard && !m_owned.empty()) {
            // Somebody else took the clipboard.
            m_owned.clear();
            m_onTextFetched = {};
            ++m_changeCount;
        }
    } else if (type == XCB_SELECTION_REQUEST) {
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        // An obsolete client names no property: the target is the property (ICCCM).
        const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
        bool answered = false, textSent = false;
        if (request->selection == conn.clipboard && request->owner == conn.window && !m_owned.empty() &&
            (request->time == XCB_CURRENT_TIME || request->time >= conn.ownedSince)) {
            if (request->target == conn.targets) {
                std::vector<xcb_atom_t> list{conn.targets, conn.timestamp};
                std::vector<std::string> names;
                for (const auto& [format, bytes] : m_owned) {
                    names.push_back(format.toStdString());
                    if (format == QLatin1String("text/plain"))
                        for (const char* alias : kUtf8Aliases)
                            names.emplace_back(alias);
                }
                for (const char* alias : kLatin1Aliases)
                    names.emplace_back(alias);
                for (const std::string& n : names)
                    if (const xcb_atom_t a = conn.atom(n);
                        a != XCB_NONE && std::find(list.begin(), list.end(), a) == list.end())
                        list.push_back(a);
                xcb_change_property(conn.c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    conn.atomType, 32, static_cast<std::uint32_t>(list.size()), list.data());
                answered = true;
            } else if (request->target == conn.timestamp) {
                xcb_change_property(conn.c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    XCB_ATOM_INTEGER, 32, 1, &conn.ownedSince);
                answered = true;
            } else {
                const std::string wanted = conn.name(request->target);
                const bool latin1 = wanted == "STRING" || wanted == "TEXT";
                std::optional<QByteArray> data;
                for (const auto& [format, bytes] : m_owned)
                    if (format.toStdString() == wanted ||
                        (format == QLatin1String("text/plain") && isTextFormat(wanted)))
                        data = bytes;
                if (data && latin1) {
                    const QString text = QString::fromUtf8(*data);
                    const QByteArray bytes = text.toLatin1();
                    // A text Latin-1 cannot carry is asked for again as UTF8_STRING.
                    data = QString::fromLatin1(bytes) == text ? std::optional(bytes) : std::nullopt;
                }
                if (data && static_cast<std::uint32_t>(data->size()) <= conn.maxBytes) {
                    const xcb_atom_t type = latin1 ? xcb_atom_t{XCB_ATOM_STRING} : request->target;
                    xcb_change_property(conn.c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8,
                                        static_cast<std::uint32_t>(data->size()), data->constData());
                    answered = true;
                    textSent = isTextFormat(wanted);
                }
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = answered ? property : XCB_NONE;
        xcb_send_event(conn.c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(conn.c);
        // Through XWayland the requestor is the compositor's bridge, never the window
        // that pastes: the asker stays unnamed.
        if (textSent && m_onTextFetched)
            m_onTextFetched({std::nullopt, Clock::now()});
    }
}

} // namespace pellucast::platform::x11
