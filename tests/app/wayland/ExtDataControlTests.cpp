// The clipboard through the standard data-control protocol, against a small compositor of
// the test's own that implements the part of it a clipboard uses: the seat's device, the
// selection, sources that offer types and are asked to send them, and offers received
// from. Debian 12's compositors do not speak it yet, so this is where it is exercised.
#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/WaylandDisplay.h"
#include "Eventually.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <wayland-server.h>

#include "ext-data-control-v1-server-protocol.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern "C" const struct wl_interface zwlr_data_control_manager_v1_interface;

namespace {

using namespace std::chrono_literals;
using pellucast::platform::wayland::DataControlClipboard;
using pellucast::platform::wayland::WaylandDisplay;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Runs Qt's event loop (where the client's connection is watched) until `done` or 5 s;
// for the compositor's own reads, which poll a pipe in between.
bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A compositor on a thread of its own with a seat and ext-data-control (and, when asked,
// a wlr data-control global that takes requests and ignores them). The selection is
// either a client's source or one the compositor holds itself, as a program of its own.
class ClipboardCompositor {
  public:
    explicit ClipboardCompositor(bool alsoWlr) {
        m_display = wl_display_create();
        m_socket = wl_display_add_socket_auto(m_display);
        wl_global_create(m_display, &wl_seat_interface, 5, const_cast<wl_interface*>(&wl_seat_interface),
                         &bindIgnored);
        wl_global_create(m_display, &ext_data_control_manager_v1_interface, 1, this, &bindManager);
        if (alsoWlr)
            wl_global_create(m_display, &zwlr_data_control_manager_v1_interface, 2,
                             const_cast<wl_interface*>(&zwlr_data_control_manager_v1_interface), &bindIgnored);
        m_thread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (!m_stop) {
                wl_event_loop_dispatch(loop, 10);
                runTasks();
                wl_display_flush_clients(m_display);
            }
        });
    }
    ~ClipboardCompositor() {
        m_stop = true;
        m_thread.join();
        for (std::thread& writer : m_writers)
            writer.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
    const char* socket() const { return m_socket; }

    /// The selection becomes `entries`, served by the compositor itself.
    void setSelection(Entries entries) {
        run([this, entries = std::move(entries)] {
            replaceSelection(nullptr);
            m_own = entries;
            m_types.clear();
            for (const auto& [type, bytes] : entries)
                m_types.push_back(type);
            announce();
        });
    }
    /// The types the current selection offers, in its order.
    std::vector<std::string> selectionTypes() {
        return run([this] { return m_types; });
    }
    /// Reads the current selection's `type` as a pasting program would, while the client's
    /// event loop runs. Nothing when the owner does not answer within 5 s.
    std::optional<std::string> read(const std::string& type) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        run([&] {
            if (m_source)
                ext_data_control_source_v1_send_send(m_source, type.c_str(), fds[1]);
        });
        close(fds[1]);
        std::string out;
        bool eof = false;
        const bool answered = pumpUntil([&] {
            pollfd p{fds[0], POLLIN, 0};
            while (poll(&p, 1, 0) > 0) {
                char chunk[65536];
                const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
                if (n <= 0) {
                    eof = true;
                    break;
                }
                out.append(chunk, std::size_t(n));
            }
            return eof;
        });
        close(fds[0]);
        if (!answered)
            return std::nullopt;
        return out;
    }
    /// Sources of the client's told they are no longer the selection.
    int cancelledSources() {
        return run([this] { return m_cancelled; });
    }

  private:
    template <class F>
    auto run(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace_back([&task] { task(); });
        }
        return result.get();
    }
    void runTasks() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
    }

    static ClipboardCompositor* self(wl_resource* resource) {
        return static_cast<ClipboardCompositor*>(wl_resource_get_user_data(resource));
    }
    static void destroyRequest(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    static int ignore(const void*, void*, std::uint32_t, const wl_message*, wl_argument*) { return 0; }
    // The seat and the wlr manager: requests are taken and ignored.
    static void bindIgnored(wl_client* client, void* interface, std::uint32_t version, std::uint32_t id) {
        wl_resource* resource = wl_resource_create(client, static_cast<wl_interface*>(interface), int(version), id);
        wl_resource_set_dispatcher(resource, &ignore, nullptr, nullptr, nullptr);
    }

    // The current selection is replaced (by `source`, or by the compositor's own with null).
    void replaceSelection(wl_resource* source) {
        if (m_source && m_source != source) {
            ext_data_control_source_v1_send_cancelled(m_source);
            ++m_cancelled;
        }
        m_source = source;
        m_own.clear();
        m_types = source ? m_sourceTypes[source] : std::vector<std::string>{};
        ++m_generation;
    }
    void announce(wl_client* except = nullptr) {
        for (wl_resource* device : m_devices)
            if (wl_resource_get_client(device) != except)
                announceTo(device);
    }
    void announceTo(wl_resource* device) {
        if (!m_source && m_own.empty()) {
            ext_data_control_device_v1_send_selection(device, nullptr);
            return;
        }
        wl_resource* offer = wl_resource_create(wl_resource_get_client(device), &ext_data_control_offer_v1_interface,
                                                wl_resource_get_version(device), 0);
        wl_resource_set_implementation(offer, &kOffer, this, &offerGone);
        m_offerGeneration[offer] = m_generation;
        ext_data_control_device_v1_send_data_offer(device, offer);
        for (const std::string& type : m_types)
            ext_data_control_offer_v1_send_offer(offer, type.c_str());
        ext_data_control_device_v1_send_selection(device, offer);
    }

    // ext_data_control_manager_v1
    static void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        wl_resource* manager = wl_resource_create(client, &ext_data_control_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(manager, &kManager, data, nullptr);
    }
    static void createSource(wl_client* client, wl_resource* manager, std::uint32_t id) {
        wl_resource* source = wl_resource_create(client, &ext_data_control_source_v1_interface,
                                                 wl_resource_get_version(manager), id);
        wl_resource_set_implementation(source, &kSource, self(manager), &sourceGone);
        self(manager)->m_sourceTypes[source];
    }
    static void getDevice(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource*) {
        wl_resource* device = wl_resource_create(client, &ext_data_control_device_v1_interface,
                                                 wl_resource_get_version(manager), id);
        wl_resource_set_implementation(device, &kDevice, self(manager), &deviceGone);
        self(manager)->m_devices.push_back(device);
        self(manager)->announceTo(device);
    }
    static constexpr struct ext_data_control_manager_v1_interface kManager = {createSource, getDevice,
                                                                              destroyRequest};

    // ext_data_control_device_v1
    static void setSelection(wl_client*, wl_resource* device, wl_resource* source) {
        self(device)->replaceSelection(source);
        self(device)->announce();
    }
    static void setPrimarySelection(wl_client*, wl_resource*, wl_resource*) {}
    static void deviceGone(wl_resource* device) { std::erase(self(device)->m_devices, device); }
    static constexpr struct ext_data_control_device_v1_interface kDevice = {setSelection, destroyRequest,
                                                                            setPrimarySelection};

    // ext_data_control_source_v1
    static void offerType(wl_client*, wl_resource* source, const char* type) {
        self(source)->m_sourceTypes[source].emplace_back(type);
    }
    static void sourceGone(wl_resource* source) {
        ClipboardCompositor* c = self(source);
        c->m_sourceTypes.erase(source);
        if (c->m_source == source) {
            c->m_source = nullptr;
            c->replaceSelection(nullptr);
            // Its own client may be going away: tell the others.
            c->announce(wl_resource_get_client(source));
        }
    }
    static constexpr struct ext_data_control_source_v1_interface kSource = {offerType, destroyRequest};

    // ext_data_control_offer_v1
    static void receive(wl_client*, wl_resource* offer, const char* type, std::int32_t fd) {
        ClipboardCompositor* c = self(offer);
        if (c->m_offerGeneration[offer] != c->m_generation) {
            close(fd); // an offer of a selection since replaced
        } else if (c->m_source) {
            ext_data_control_source_v1_send_send(c->m_source, type, fd);
            close(fd);
        } else {
            std::string bytes;
            for (const auto& [t, b] : c->m_own)
                if (t == type)
                    bytes = b;
            // Written apart from the loop, as a real owner would: a large type fills the pipe.
            c->m_writers.emplace_back([fd, bytes = std::move(bytes)] {
                std::size_t written = 0;
                while (written < bytes.size()) {
                    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
                    if (n <= 0)
                        break;
                    written += std::size_t(n);
                }
                close(fd);
            });
        }
    }
    static void offerGone(wl_resource* offer) { self(offer)->m_offerGeneration.erase(offer); }
    static constexpr struct ext_data_control_offer_v1_interface kOffer = {receive, destroyRequest};

    wl_display* m_display = nullptr;
    const char* m_socket = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
    std::vector<std::thread> m_writers;
    // Compositor thread only.
    std::vector<wl_resource*> m_devices;
    std::map<wl_resource*, std::vector<std::string>> m_sourceTypes;
    std::map<wl_resource*, std::uint64_t> m_offerGeneration;
    wl_resource* m_source = nullptr;
    Entries m_own;
    std::vector<std::string> m_types;
    std::uint64_t m_generation = 0;
    int m_cancelled = 0;
};

// A picture's bytes: larger than a pipe holds, with every byte value, NULs included.
std::string binaryImage() {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes.push_back('\0');
    std::uint32_t x = 12345;
    while (bytes.size() < 300 * 1024) {
        x = x * 1103515245u + 12345u;
        bytes.push_back(char(x >> 24));
    }
    return bytes;
}

class ExtDataControlTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ext-data-control-tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        char pattern[] = "/tmp/pellucast-ext-data-control.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_runtime = pattern;
        setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
    void TearDown() override {
        unsetenv("WAYLAND_DISPLAY");
        std::filesystem::remove_all(m_runtime);
    }
    std::unique_ptr<WaylandDisplay> connect(const ClipboardCompositor& compositor) {
        setenv("WAYLAND_DISPLAY", compositor.socket(), 1);
        auto display = WaylandDisplay::connect();
        if (display)
            display->watch(&m_context);
        return display;
    }
    std::string m_runtime;
    QObject m_context;
};

pellucast::platform::ClipboardEntries toEntries(const Entries& entries) {
    pellucast::platform::ClipboardEntries out;
    for (const auto& [type, bytes] : entries)
        out.emplace_back(QString::fromStdString(type), QByteArray(bytes.data(), qsizetype(bytes.size())));
    return out;
}

TEST_F(ExtDataControlTest, TheClipboardIsSavedAndGivenBackByteForByte) {
    const Entries before = {{"text/plain;charset=utf-8", "Grüße,\r\n\tcafé ☕\n"}, {"image/png", binaryImage()}};
    ClipboardCompositor compositor(false);
    compositor.setSelection(before);
    auto display = connect(compositor);
    ASSERT_NE(display, nullptr);
    auto clipboard = DataControlClipboard::create(*display);
    ASSERT_NE(clipboard, nullptr);
    EXPECT_STREQ(clipboard->protocolGlobal(), "ext_data_control_manager_v1");

    // Saved: every type, as the owner gave it.
    const auto saved = clipboard->read();
    EXPECT_EQ(saved, toEntries(before));

    // The dictated text, taken by a pasting program (and that reported once).
    int fetched = 0;
    EXPECT_TRUE(clipboard->write({{QStringLiteral("text/plain"), QByteArray("dictated text")}},
                                 [&](const pellucast::platform::ClipboardFetch&) { ++fetched; }));
    EXPECT_EQ(compositor.read("text/plain;charset=utf-8"), "dictated text");
    EXPECT_EQ(compositor.read("UTF8_STRING"), "dictated text");
    EXPECT_EVENTUALLY_EQ(fetched, 2, 5000);

    // Given back: the same types in the same order, the same bytes.
    EXPECT_TRUE(clipboard->write(saved));
    EXPECT_EVENTUALLY_EQ(compositor.cancelledSources(), 1, 5000);
    std::vector<std::string> types;
    for (const auto& [type, bytes] : before)
        types.push_back(type);
    EXPECT_EQ(compositor.selectionTypes(), types);
    for (const auto& [type, bytes] : before) {
        SCOPED_TRACE(type);
        const auto after = compositor.read(type);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->size(), bytes.size());
        EXPECT_TRUE(*after == bytes);
    }
    // While it is ours, reading it is no round trip through the compositor, and a change
    // by another program is seen.
    EXPECT_EQ(clipboard->read(), toEntries(before));
    const auto changes = clipboard->changeCount();
    compositor.setSelection({{"text/plain;charset=utf-8", "copied elsewhere"}});
    EXPECT_EVENTUALLY(clipboard->changeCount() != changes, 5000);
    EXPECT_EQ(clipboard->read(), toEntries({{"text/plain;charset=utf-8", "copied elsewhere"}}));
}

TEST_F(ExtDataControlTest, TheStandardProtocolIsChosenWhereBothAreOffered) {
    ClipboardCompositor compositor(true);
    compositor.setSelection({{"text/plain;charset=utf-8", "from the standard protocol"}});
    auto display = connect(compositor);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->globals().count("zwlr_data_control_manager_v1"), 1u);
    auto clipboard = DataControlClipboard::create(*display);
    ASSERT_NE(clipboard, nullptr);
    EXPECT_STREQ(clipboard->protocolGlobal(), "ext_data_control_manager_v1");
    // The wlr global here answers nothing: a selection read means the standard one was spoken.
    EXPECT_EQ(clipboard->read(), toEntries({{"text/plain;charset=utf-8", "from the standard protocol"}}));
}

} // namespace
