#include "platform/evdev/EvdevKeyboardHook.h"

#include "platform/evdev/EvdevKeyDecoder.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>

#include <string_view>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <map>

namespace pellucast::evdev {

namespace {

constexpr std::size_t kBitsPerLong = sizeof(unsigned long) * 8;
constexpr std::size_t longsFor(std::size_t bits) {
    return (bits + kBitsPerLong - 1) / kBitsPerLong;
}
bool testBit(const unsigned long* bits, unsigned bit) {
    return (bits[bit / kBitsPerLong] >> (bit % kBitsPerLong)) & 1UL;
}

// A keyboard has letter keys (or at least the modifiers a shortcut uses); mice,
// power buttons and lid switches also report EV_KEY and are left alone.
bool isKeyboard(int fd) {
    std::array<unsigned long, longsFor(KEY_CNT)> keys{};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys.data()) < 0)
        return false;
    return testBit(keys.data(), KEY_A) && testBit(keys.data(), KEY_Z) && testBit(keys.data(), KEY_LEFTALT);
}

std::set<unsigned> keysDown(int fd) {
    std::set<unsigned> down;
    std::array<unsigned long, longsFor(KEY_CNT)> state{};
    if (ioctl(fd, EVIOCGKEY(sizeof(state)), state.data()) < 0)
        return down;
    for (unsigned code = 0; code < KEY_CNT; ++code)
        if (testBit(state.data(), code))
            down.insert(code);
    return down;
}

// Appends rather than std::string::replace, which GCC 12 at -O3 flags with a false
// -Wrestrict.
std::string fill(std::string_view text, const std::string& value) {
    const auto at = text.find("%@");
    if (at == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + value.size());
    out.append(text.substr(0, at)).append(value).append(text.substr(at + 2));
    return out;
}

} // namespace

struct EvdevKeyboardHook::Impl {
    struct Device {
        int fd = -1;
        RecordBuffer buffer;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    std::vector<std::string> given;
    std::map<std::string, Device> devices;
    std::unique_ptr<QFileSystemWatcher> watcher;
    EvdevKeyDecoder decoder;
    EventHandler onEvent;
    FailureHandler onFailure;
    bool running = false;
    std::string lastError;
    QObject context;

    // Returns an errno on failure, 0 when opened or when the file is not a keyboard.
    int open(const std::string& path, bool mustBeKeyboard) {
        if (devices.count(path))
            return 0;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        if (mustBeKeyboard && !isKeyboard(fd)) {
            ::close(fd);
            return 0;
        }
        // Time stamps on the clock the hotkey logic's timers use.
        int clock = CLOCK_MONOTONIC;
        ioctl(fd, EVIOCSCLOCKID, &clock);
        Device& device = devices[path];
        device.fd = fd;
        device.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(device.notifier.get(), &QSocketNotifier::activated, &context, [this, path] { read(path); });
        return 0;
    }

    void close(const std::string& path) {
        auto it = devices.find(path);
        if (it == devices.end())
            return;
        it->second.notifier.reset();
        ::close(it->second.fd);
        devices.erase(it);
    }

    void closeAll() {
        while (!devices.empty())
            close(devices.begin()->first);
        watcher.reset();
    }

    void read(const std::string& path) {
        auto it = devices.find(path);
        if (it == devices.end())
            return;
        Device& device = it->second;
        std::array<std::byte, 64 * sizeof(input_event)> bytes;
        std::vector<input_event> records;
        for (;;) {
            const ssize_t n = ::read(device.fd, bytes.data(), bytes.size());
            if (n > 0) {
                auto whole = device.buffer.append(std::span(bytes.data(), static_cast<std::size_t>(n)));
                records.insert(records.end(), whole.begin(), whole.end());
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            // End of file or ENODEV: the device is gone (unplugged, or the writer of a pipe closed it).
            deliver(records);
            close(path);
            if (devices.empty() && running) {
                stopWithFailure(Failure::allGone);
            }
            return;
        }
        deliver(records);
        if (decoder.needsResync())
            dispatch(decoder.resync(keysDown(device.fd), std::chrono::steady_clock::now().time_since_epoch()));
    }

    void deliver(const std::vector<input_event>& records) {
        if (!records.empty())
            dispatch(decoder.feed(records));
    }

    void dispatch(const std::vector<platform::KeyEvent>& events) {
        for (const auto& e : events)
            if (running && onEvent)
                onEvent(e);
    }

    void stopWithFailure(const std::string& message) {
        running = false;
        closeAll();
        lastError = message;
        if (onFailure)
            onFailure(message);
    }

    void rescan() {
        const QDir dir(QStringLiteral("/dev/input"));
        for (const QString& name : dir.entryList({QStringLiteral("event*")}, QDir::System))
            open(dir.filePath(name).toStdString(), true);
    }
};

EvdevKeyboardHook::EvdevKeyboardHook(std::vector<std::string> devices) : d(std::make_unique<Impl>()) {
    d->given = std::move(devices);
}

EvdevKeyboardHook::~EvdevKeyboardHook() {
    stop();
}

bool EvdevKeyboardHook::start(EventHandler onEvent, FailureHandler onFailure) {
    if (d->running)
        return true;
    d->decoder = EvdevKeyDecoder();
    int firstError = 0;
    std::string failedPath;
    if (!d->given.empty()) {
        for (const auto& path : d->given)
            if (int e = d->open(path, false); e && !firstError) {
                firstError = e;
                failedPath = path;
            }
    } else {
        const QDir dir(QStringLiteral("/dev/input"));
        for (const QString& name : dir.entryList({QStringLiteral("event*")}, QDir::System)) {
            const std::string path = dir.filePath(name).toStdString();
            if (int e = d->open(path, true); e && !firstError) {
                firstError = e;
                failedPath = path;
            }
        }
    }
    if (d->devices.empty()) {
        if (firstError == EACCES || firstError == EPERM)
            d->lastError = Failure::noPermission;
        else if (firstError)
            d->lastError = fill(Failure::cannotOpen, failedPath);
        else
            d->lastError = Failure::noKeyboard;
        return false;
    }
    if (d->given.empty()) {
        d->watcher = std::make_unique<QFileSystemWatcher>(QStringList{QStringLiteral("/dev/input")});
        QObject::connect(d->watcher.get(), &QFileSystemWatcher::directoryChanged, &d->context,
                         [this] { d->rescan(); });
    }
    d->onEvent = std::move(onEvent);
    d->onFailure = std::move(onFailure);
    d->running = true;
    d->lastError.clear();
    return true;
}

void EvdevKeyboardHook::stop() {
    d->running = false;
    d->closeAll();
}

bool EvdevKeyboardHook::isRunning() const {
    return d->running;
}

void EvdevKeyboardHook::deliverPending() {
    std::vector<std::string> paths;
    for (const auto& [path, device] : d->devices)
        paths.push_back(path);
    for (const auto& path : paths)
        d->read(path);
}

bool EvdevKeyboardHook::setSwallowSet(const platform::SwallowSet&) {
    return true;
}

std::string EvdevKeyboardHook::lastError() const {
    return d->lastError;
}

std::vector<std::string> EvdevKeyboardHook::devicePaths() const {
    std::vector<std::string> paths;
    for (const auto& [path, device] : d->devices)
        paths.push_back(path);
    return paths;
}

std::span<const char* const> EvdevKeyboardHook::failureTexts() {
    static constexpr const char* kTexts[] = {Failure::noKeyboard, Failure::noPermission, Failure::cannotOpen,
                                             Failure::allGone};
    return kTexts;
}

} // namespace pellucast::evdev
