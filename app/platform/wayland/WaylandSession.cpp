#include "platform/wayland/WaylandSession.h"

#include "platform/wayland/WaylandDisplay.h"

#include <QCoreApplication>

#include <iostream>

namespace pellucast::platform::wayland {

WaylandDisplay* sharedDisplay() {
    // Never destroyed: objects made on it may outlive every owner that could close it
    // (the paste injector's state is process-wide), and the process exit closes the socket.
    static WaylandDisplay* display = [] {
        WaylandDisplay* d = WaylandDisplay::connect().release();
        if (d)
            d->watch(QCoreApplication::instance(), [] {
                std::cerr << "pellucast: the connection to the Wayland compositor was lost\n";
            });
        return d;
    }();
    return display;
}

} // namespace pellucast::platform::wayland
