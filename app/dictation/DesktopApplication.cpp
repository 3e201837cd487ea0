#include "dictation/DesktopApplication.h"

#include "dictation/AppDelegate.h"
#include "dictation/InstanceChannel.h"
#include "dictation/SpeechEngine.h"
#include "pellucast/store/CorpusStore.h"
#include "settings/QtMainThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace pellucast {

namespace {

constexpr int remoteTimeoutMs = 5000;

// Termination signals become an orderly end of the event loop: a byte through a pipe
// wakes the loop, which then runs the same path as "Quit".
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
}

bool watchTerminationSignals(QObject* context) {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char buffer[16];
        while (read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        AppDelegate::endEventLoop();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    return true;
}

// Qt ends the process when it cannot open its display; say plainly what is missing
// instead. Other platform plugins (offscreen, wayland) are Qt's own business.
bool displayReachable(QString* why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string_view(platform).substr(0, 3) != "xcb")
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        *why =
            std::getenv("WAYLAND_DISPLAY")
                ? QStringLiteral("no X11 display: DISPLAY is not set (on Wayland, run it under XWayland)")
                : QStringLiteral("no display: DISPLAY is not set; start Pellucast inside a desktop session");
        return false;
    }
    Display* d = XOpenDisplay(display);
    if (!d) {
        *why = QStringLiteral("cannot open the X display '%1'").arg(QString::fromLocal8Bit(display));
        return false;
    }
    XCloseDisplay(d);
    return true;
}

// Another instance holds the lock: ask it to show itself. It may still be starting.
int activateRunningInstance() {
    QString error;
    for (int attempt = 0; attempt < 25; ++attempt) {
        if (InstanceChannel::send(QStringLiteral("activate"), remoteTimeoutMs, &error))
            return 0;
        QThread::msleep(200);
    }
    std::cerr << "pellucast: another instance holds the lock but does not answer: " << error.toStdString()
              << "\n";
    return 1;
}

} // namespace

int runDesktopApplication(int argc, char** argv, const std::function<void(AppDelegate&)>& connectWindows) {
    QCoreApplication::setApplicationName(QStringLiteral("pellucast"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("pellucast.io"));

    InstanceChannel channel;
    QString error;
    if (!channel.acquire(&error)) {
        if (!error.isEmpty()) {
            std::cerr << "pellucast: " << error.toStdString() << "\n";
            return 1;
        }
        return activateRunningInstance();
    }
    if (!displayReachable(&error)) {
        std::cerr << "pellucast: " << error.toStdString() << "\n";
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Pellucast"));
    QApplication::setDesktopFileName(QStringLiteral("io.pellucast.Pellucast"));

    auto mainThread = std::make_shared<QtMainThread>();
    CorpusStore::setSharedEnvironment(mainThread);
    std::string corpusError;
    auto corpus = CorpusStore::shared(&corpusError);
    if (!corpus) {
        std::cerr << "pellucast: the corpus folder cannot be used: " << corpusError << "\n";
        return 1;
    }

    AppDelegate delegate(corpus, SpeechEngine::createDefault());
    if (connectWindows)
        connectWindows(delegate);
    if (!channel.listen([&delegate](const QString& command) { return delegate.handleRemoteCommand(command); },
                        &error))
        std::cerr << "pellucast: the remote control is not available: " << error.toStdString() << "\n";
    watchTerminationSignals(&delegate);
    // At logout the session manager asks first; the metrics are written before it ends us.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&corpus](QSessionManager&) { corpus->flushPendingMetrics(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}

int sendRemoteCommand(const QString& command) {
    QString error;
    auto reply = InstanceChannel::send(command, remoteTimeoutMs, &error);
    if (!reply) {
        std::cerr << "pellucast: Pellucast is not running (start it with `pellucast`)\n";
        return 1;
    }
    const InstanceChannel::Answer answer = InstanceChannel::parseAnswer(*reply);
    if (!answer.done) {
        std::cerr << "pellucast " << command.toStdString() << ": " << answer.text.toStdString() << "\n";
        return 1;
    }
    if (!answer.text.isEmpty())
        std::cout << answer.text.toStdString() << "\n";
    return 0;
}

} // namespace pellucast
