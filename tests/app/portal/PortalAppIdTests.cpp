// The application id the desktop portals give an unsandboxed program, read from its
// systemd unit as xdg-desktop-portal 1.16 reads it, and what the doctor says of it.
#include "platform/DesktopIntegration.h"
#include "platform/PortalAppId.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using pellucast::platform::portalAppIdFromCgroup;

const std::string kUser = "0::/user.slice/user-1000.slice/user@1000.service/";

TEST(PortalAppId, ReadsTheIdFromTheLaunchersScope) {
    const std::pair<std::string, std::string> cases[] = {
        // GNOME Shell's launch, Plasma's, a systemd-run by hand, an autostart service.
        {kUser + "app.slice/app-gnome-io.pellucast.Pellucast-4242.scope\n", "io.pellucast.Pellucast"},
        {kUser + "app.slice/app-io.pellucast.Pellucast-b5e1c0a3d2f04e3f.scope\n", "io.pellucast.Pellucast"},
        {kUser + "app.slice/app-io.pellucast.Pellucast-1.scope\n", "io.pellucast.Pellucast"},
        {kUser + "app.slice/app-io.pellucast.Pellucast@autostart.service\n", "io.pellucast.Pellucast"},
        // From a terminal: the terminal's own slice, then a scope that names no application.
        {kUser + "app.slice/app-org.gnome.Terminal.slice/vte-spawn-0c1e.scope\n", ""},
        // Ids need three parts; units outside a user manager name no application.
        {kUser + "app.slice/app-firefox-1234.scope\n", ""},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", ""},
        {"0::/system.slice/app-io.pellucast.Pellucast-1.scope\n", ""},
        // A hybrid setup: the unified hierarchy is only the root, the named one holds units.
        {"1:name=systemd:/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-io.pellucast.Pellucast-7.scope\n0::/\n",
         "io.pellucast.Pellucast"},
        {"", ""},
        {"garbage without a path", ""},
    };
    for (const auto& [cgroup, id] : cases)
        EXPECT_EQ(portalAppIdFromCgroup(cgroup), id) << cgroup;
}

TEST(PortalAppId, TheDoctorSaysHowThePortalsKnowTheProgram) {
    using namespace pellucast::platform;
    DesktopFacts f;
    f.sessionType = "wayland";
    f.currentDesktop = "GNOME";
    f.waylandDisplay = true;
    f.portals.remoteDesktop = 2;
    f.portals.clipboard = 1;
    EXPECT_EQ(
        decideIntegration(f).portalIdentity.key,
        "Desktop portals see no application id for this program; started from its menu entry, they see %@");
    f.portalAppId = "io.pellucast.Pellucast";
    EXPECT_EQ(decideIntegration(f).portalIdentity,
              (Message{"Desktop portals know this program as %@", {"io.pellucast.Pellucast"}}));
    // No portal backend, nothing to say.
    f.globals = {{"zwp_virtual_keyboard_manager_v1", 1}, {"zwlr_data_control_manager_v1", 2}};
    f.portals = {};
    EXPECT_TRUE(decideIntegration(f).portalIdentity.empty());
}

} // namespace
