// Connecting to a compositor that is slow to answer a new client, as KWin is while it
// hashes the client's executable (it does so before offering fake input): a first answer
// after a second or two is still a compositor, not a missing one.
#include "platform/kwin/KwinFakeInput.h"
#include "platform/wayland/WaylandDisplay.h"

#include <gtest/gtest.h>
#include <wayland-server.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" const struct wl_interface org_kde_kwin_fake_input_interface;

namespace {

using namespace std::chrono_literals;

// A compositor on a thread of its own with the globals a test asks for; the first time it
// lists them to a client it stalls for `delay`.
class SlowCompositor {
  public:
    SlowCompositor(std::chrono::milliseconds delay, std::vector<const wl_interface*> globals, unsigned version)
        : m_delay(delay) {
        m_display = wl_display_create();
        m_socket = wl_display_add_socket_auto(m_display);
        for (const wl_interface* interface : globals)
            wl_global_create(m_display, interface, int(version), const_cast<wl_interface*>(interface),
                             &SlowCompositor::bind);
        wl_display_set_global_filter(m_display, &SlowCompositor::filter, this);
        m_thread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (!m_stop) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(m_display);
            }
        });
    }
    ~SlowCompositor() {
        m_stop = true;
        m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
    const char* socket() const { return m_socket; }

  private:
    static bool filter(const wl_client* client, const wl_global*, void* data) {
        auto* self = static_cast<SlowCompositor*>(data);
        if (self->m_seen.insert(client).second)
            std::this_thread::sleep_for(self->m_delay);
        return true;
    }
    // Requests on the bound objects are taken and ignored.
    static int ignore(const void*, void*, std::uint32_t, const wl_message*, wl_argument*) { return 0; }
    static void bind(wl_client* client, void* interface, std::uint32_t version, std::uint32_t id) {
        wl_resource* resource = wl_resource_create(client, static_cast<wl_interface*>(interface), int(version), id);
        wl_resource_set_dispatcher(resource, &SlowCompositor::ignore, nullptr, nullptr, nullptr);
    }

    std::chrono::milliseconds m_delay;
    wl_display* m_display = nullptr;
    const char* m_socket = nullptr;
    std::set<const wl_client*> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class SlowCompositorTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pellucast-slow-compositor.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_runtime = pattern;
        setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
    void TearDown() override {
        unsetenv("WAYLAND_DISPLAY");
        std::filesystem::remove_all(m_runtime);
    }
    std::string m_runtime;
};

TEST_F(SlowCompositorTest, ASlowFirstAnswerIsStillACompositor) {
    // Beyond the one second a first answer used to be given; KWin took that long here.
    for (auto delay : {0ms, 2500ms}) {
        SCOPED_TRACE(delay.count());
        SlowCompositor compositor(delay, {&org_kde_kwin_fake_input_interface}, 4);
        setenv("WAYLAND_DISPLAY", compositor.socket(), 1);

        const auto globals = pellucast::platform::wayland::listGlobals();
        ASSERT_TRUE(globals.has_value());
        EXPECT_EQ(globals->count("org_kde_kwin_fake_input"), 1u);

        std::string why;
        EXPECT_NE(pellucast::kwin::KwinFakeInput::connect(&why), nullptr) << why;
    }
}

TEST_F(SlowCompositorTest, NoCompositorIsNoCompositor) {
    setenv("WAYLAND_DISPLAY", "wayland-absent", 1);
    EXPECT_FALSE(pellucast::platform::wayland::listGlobals().has_value());
    std::string why;
    EXPECT_EQ(pellucast::kwin::KwinFakeInput::connect(&why), nullptr);
    EXPECT_EQ(why, "no Wayland compositor");
}

} // namespace
