#include "platform/x11/X11Client.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace pellucast::platform::x11 {

std::optional<DisplayClient> clientOfWindow(unsigned long window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (window == 0 || !x11 || !x11->connection())
        return std::nullopt;
    return window & ~static_cast<unsigned long>(xcb_get_setup(x11->connection())->resource_id_mask);
}

} // namespace pellucast::platform::x11
