#pragma once

// Questions about one X selection (CLIPBOARD or PRIMARY) that Qt cannot answer in
// time: which window owns it according to the server (Qt learns of a new owner only
// when it has handled the event), and whether that owner answers at all. Qt's own
// reads wait up to five seconds per format for an owner that never answers; one quick
// question first keeps a hung owner from stalling the paste. Asked on a connection
// kept open between calls, since each insert asks several times.
//
// Threads: one thread at a time per object. A lost display reads as no owner and a
// silent one; the next call connects again.

#include "platform/x11/X11Connection.h"

#include <chrono>
#include <string>

namespace pellucast::platform::x11 {

class SelectionOwner {
  public:
    /// `selection`: the selection's atom name, "CLIPBOARD" or "PRIMARY".
    explicit SelectionOwner(std::string selection);

    /// The window that owns the selection now; 0 for none or no display.
    unsigned long window();

    /// Whether whoever owns the selection now answers a request for its formats within
    /// `timeout` (a selection without owner answers at once).
    bool answers(std::chrono::milliseconds timeout);

  private:
    bool prepare();

    std::string m_selection;
    X11Connection m_connection;
    std::uint64_t m_generation = 0;
    unsigned long m_selectionAtom = 0;
    unsigned long m_targetsAtom = 0;
    unsigned long m_propertyAtom = 0;
};

} // namespace pellucast::platform::x11
