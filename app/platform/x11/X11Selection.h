#pragma once

// Reads one X selection (CLIPBOARD or PRIMARY) straight from its owner, on a connection
// of our own kept open between calls. Qt's reader asks for one format at a time, looks
// up every atom name anew and waits up to five seconds per format for an owner that
// never answers; here all formats are asked for at once, names are remembered, every
// wait is bounded by the caller's timeout, and large contents arrive in increments
// (INCR) as the owner sends them.
//
// Threads: one thread at a time per object. A lost display reads as no owner and a
// silent one; the next call connects again.

#include <QByteArray>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellucast::platform::x11 {

class X11Selection {
  public:
    /// `selection`: the selection's atom name, "CLIPBOARD" or "PRIMARY".
    explicit X11Selection(std::string selection);
    ~X11Selection();
    X11Selection(const X11Selection&) = delete;
    X11Selection& operator=(const X11Selection&) = delete;

    /// The window that owns the selection now; 0 for none or no display.
    unsigned long owner();

    /// The names of the targets (formats) the owner offers, in its order. Nullopt when
    /// it does not answer within `timeout` or there is no display; empty when it
    /// refuses or nobody owns the selection.
    std::optional<std::vector<std::string>> targets(std::chrono::milliseconds timeout);

    /// The owner's data for each of `targets`, all asked for at once. Nullopt for a
    /// target it refuses, or does not deliver within `timeout` (counted afresh after
    /// each increment of a large transfer).
    std::vector<std::optional<QByteArray>> fetch(const std::vector<std::string>& targets,
                                                 std::chrono::milliseconds timeout);

  private:
    struct Connection;
    Connection* connection();

    std::string m_selection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace pellucast::platform::x11
