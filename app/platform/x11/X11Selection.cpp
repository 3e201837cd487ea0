#include "platform/x11/X11Selection.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace pellucast::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

// One target asked for: the owner answers with a property on our window, or with the
// INCR type and then the content in pieces, each an appended value of that property.
struct Transfer {
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    enum State { asked, increments, done, refused } state = asked;
    QByteArray data;

    bool open() const { return state == asked || state == increments; }
};

} // namespace

struct X11Selection::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t selection = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    std::vector<xcb_atom_t> properties; // one per target asked for at once
    std::unordered_map<xcb_atom_t, std::string> names;
    std::unordered_map<std::string, xcb_atom_t> atoms;

    explicit Connection(const std::string& selectionName) {
        int screen = 0;
        c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem > 0; ++i)
            xcb_screen_next(&it);
        root = it.rem > 0 ? it.data->root : XCB_NONE;
        const std::vector<xcb_atom_t> a = intern({selectionName, "TARGETS", "INCR"});
        selection = a[0];
        targets = a[1];
        incr = a[2];
    }
    ~Connection() { xcb_disconnect(c); }

    bool usable() const {
        return !xcb_connection_has_error(c) && root != XCB_NONE && selection != XCB_NONE &&
               targets != XCB_NONE && incr != XCB_NONE;
    }

    // Atom names and numbers never change while the connection lasts; the unknown ones
    // are asked for together.
    std::vector<xcb_atom_t> intern(const std::vector<std::string>& wanted) {
        std::vector<xcb_atom_t> result(wanted.size(), XCB_NONE);
        std::vector<std::pair<std::size_t, xcb_intern_atom_cookie_t>> asked;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (auto found = atoms.find(wanted[i]); found != atoms.end())
                result[i] = found->second;
            else
                asked.emplace_back(
                    i, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(wanted[i].size()), wanted[i].data()));
        }
        for (const auto& [i, cookie] : asked) {
            if (auto reply = owned(xcb_intern_atom_reply(c, cookie, nullptr))) {
                result[i] = reply->atom;
                atoms[wanted[i]] = reply->atom;
                names[reply->atom] = wanted[i];
            }
        }
        return result;
    }

    std::vector<std::string> nameOf(const std::vector<xcb_atom_t>& wanted) {
        std::vector<std::string> result(wanted.size());
        std::vector<std::pair<std::size_t, xcb_get_atom_name_cookie_t>> asked;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (auto found = names.find(wanted[i]); found != names.end())
                result[i] = found->second;
            else
                asked.emplace_back(i, xcb_get_atom_name(c, wanted[i]));
        }
        for (const auto& [i, cookie] : asked) {
            if (auto reply = owned(xcb_get_atom_name_reply(c, cookie, nullptr))) {
                result[i].assign(xcb_get_atom_name_name(reply.get()),
                                 static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
                names[wanted[i]] = result[i];
                atoms[result[i]] = wanted[i];
            }
        }
        return result;
    }

    xcb_generic_event_t* waitForEvent(Clock::time_point deadline) {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(c))
                return event;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (xcb_connection_has_error(c) || left.count() <= 0)
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    std::vector<Transfer> convert(const std::vector<xcb_atom_t>& wanted, std::chrono::milliseconds timeout);
    void note(const xcb_generic_event_t* event, xcb_window_t window, std::vector<Transfer>& transfers,
              std::vector<std::size_t>& toRead);
    void read(xcb_window_t window, std::vector<Transfer>& transfers, const std::vector<std::size_t>& toRead);
};

std::vector<Transfer> X11Selection::Connection::convert(const std::vector<xcb_atom_t>& wanted,
                                                        std::chrono::milliseconds timeout) {
    while (xcb_generic_event_t* stale = xcb_poll_for_event(c))
        std::free(stale);
    while (properties.size() < wanted.size())
        properties.push_back(intern({"PELLUCAST_SELECTION_" + std::to_string(properties.size())})[0]);

    // A window of its own for each question (making one needs no round trip): a late
    // answer to an earlier question that timed out names another window and is ignored.
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    std::vector<Transfer> transfers(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        transfers[i].target = wanted[i];
        transfers[i].property = properties[i];
        if (wanted[i] == XCB_NONE || properties[i] == XCB_NONE)
            transfers[i].state = Transfer::refused; // the server could not name it
        else
            xcb_convert_selection(c, window, selection, wanted[i], properties[i], XCB_CURRENT_TIME);
    }
    xcb_flush(c);

    auto deadline = Clock::now() + timeout;
    auto open = [&] {
        for (const Transfer& t : transfers)
            if (t.open())
                return true;
        return false;
    };
    while (open()) {
        xcb_generic_event_t* event = waitForEvent(deadline);
        if (!event)
            break;
        // Every answer already here is read in one go.
        std::vector<std::size_t> toRead;
        do {
            note(event, window, transfers, toRead);
            std::free(event);
        } while ((event = xcb_poll_for_event(c)));
        if (!toRead.empty()) {
            read(window, transfers, toRead);
            deadline = Clock::now() + timeout;
        }
    }
    xcb_destroy_window(c, window); // the properties go with it
    xcb_flush(c);
    return transfers;
}

void X11Selection::Connection::note(const xcb_generic_event_t* event, xcb_window_t window,
                                    std::vector<Transfer>& transfers, std::vector<std::size_t>& toRead) {
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify->requestor != window)
            return;
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            Transfer& t = transfers[i];
            if (t.state != Transfer::asked || t.target != notify->target ||
                std::find(toRead.begin(), toRead.end(), i) != toRead.end())
                continue;
            if (notify->property == XCB_NONE)
                t.state = Transfer::refused;
            else
                toRead.push_back(i);
            return;
        }
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        // The owner set the next piece of an increment transfer.
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window != window || change->state != XCB_PROPERTY_NEW_VALUE)
            return;
        for (std::size_t i = 0; i < transfers.size(); ++i)
            if (transfers[i].state == Transfer::increments && transfers[i].property == change->atom &&
                std::find(toRead.begin(), toRead.end(), i) == toRead.end())
                toRead.push_back(i);
        return;
    }
    default:
        return;
    }
}

void X11Selection::Connection::read(xcb_window_t window, std::vector<Transfer>& transfers,
                                    const std::vector<std::size_t>& toRead) {
    // Reading deletes the property, which tells the owner of an increment transfer to
    // send the next piece.
    std::vector<xcb_get_property_cookie_t> cookies;
    for (std::size_t i : toRead)
        cookies.push_back(xcb_get_property(c, 1, window, transfers[i].property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                           UINT32_MAX / 4));
    xcb_flush(c);
    for (std::size_t k = 0; k < toRead.size(); ++k) {
        Transfer& t = transfers[toRead[k]];
        const auto reply = owned(xcb_get_property_reply(c, cookies[k], nullptr));
        if (!reply) {
            t.state = Transfer::refused;
            continue;
        }
        const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        if (t.state == Transfer::asked && reply->type == incr) {
            t.state = Transfer::increments;
            // The value is a lower bound of the size.
            if (length >= 4) {
                std::uint32_t size = 0;
                std::memcpy(&size, value, 4);
                t.data.reserve(static_cast<qsizetype>(size));
            }
        } else if (t.state == Transfer::asked) {
            t.data = QByteArray(value, length);
            t.state = Transfer::done;
        } else if (length == 0) {
            t.state = Transfer::done; // the empty piece ends the transfer
        } else {
            t.data.append(value, length);
        }
    }
}

X11Selection::X11Selection(std::string selection) : m_selection(std::move(selection)) {}
X11Selection::~X11Selection() = default;

X11Selection::Connection* X11Selection::connection() {
    if (m_connection && !m_connection->usable())
        m_connection.reset();
    if (!m_connection)
        m_connection = std::make_unique<Connection>(m_selection);
    return m_connection->usable() ? m_connection.get() : nullptr;
}

unsigned long X11Selection::owner() {
    Connection* connection = this->connection();
    if (!connection)
        return 0;
    const auto reply = owned(xcb_get_selection_owner_reply(
        connection->c, xcb_get_selection_owner(connection->c, connection->selection), nullptr));
    return reply ? reply->owner : 0;
}

std::optional<std::vector<std::string>> X11Selection::targets(std::chrono::milliseconds timeout) {
    Connection* connection = this->connection();
    if (!connection)
        return std::nullopt;
    const Transfer answer = connection->convert({connection->targets}, timeout).front();
    if (answer.open())
        return std::nullopt;
    std::vector<xcb_atom_t> atoms;
    for (qsizetype at = 0; at + 4 <= answer.data.size(); at += 4) {
        xcb_atom_t atom = XCB_NONE;
        std::memcpy(&atom, answer.data.constData() + at, 4);
        if (atom != XCB_NONE)
            atoms.push_back(atom);
    }
    std::vector<std::string> names = connection->nameOf(atoms);
    std::erase(names, std::string());
    return names;
}

std::vector<std::optional<QByteArray>> X11Selection::fetch(const std::vector<std::string>& targets,
                                                           std::chrono::milliseconds timeout) {
    std::vector<std::optional<QByteArray>> result(targets.size());
    Connection* connection = this->connection();
    if (!connection || targets.empty())
        return result;
    const std::vector<Transfer> transfers = connection->convert(connection->intern(targets), timeout);
    for (std::size_t i = 0; i < transfers.size(); ++i)
        if (transfers[i].state == Transfer::done)
            result[i] = transfers[i].data;
    return result;
}

} // namespace pellucast::platform::x11
