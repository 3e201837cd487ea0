#include "desktop/DesktopApplication.h"
#include "settings/SettingsStore.h"

#include "desktop/AppDelegate.h"
#include "dictation/DesktopReport.h"
#include "desktop/InstanceChannel.h"
#include "dictation/SpeechEngine.h"
#include "pellucast/store/CorpusStore.h"
#include "platform/kwin/FakeInputGrant.h"
#include "settings/QtMainThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pellucast {

namespace {

constexpr int remoteTimeoutMs = 5000;
constexpr std::chrono::seconds teardownLimit{2};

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
// instead. A platform plugin the user chose (offscreen in tests, or another) is theirs.
std::string userChosenPlatform(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "-platform")
            return argv[i + 1];
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform ? platform : "";
}

// Every capability with nothing to do stays quiet; the others say what is missing once.
// KWin refusing fake input is said too, with what types instead (the portal, or nothing).
void reportIntegration(const platform::DesktopIntegration& integration) {
    const bool fakeInputRefused = !integration.fakeInput.empty() &&
                                  integration.paste.backend != platform::PasteBackend::dataControlFakeInput;
    if (fakeInputRefused)
        std::cerr << "pellucast: " << localized(integration.fakeInput).toStdString() << "\n";
    bool sessionSaid = false;
    const QStringList lines = capabilityLines(integration);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool textInsertion = i == 1;
        if (!lines[i].contains(QStringLiteral(" → ")) && !(textInsertion && fakeInputRefused))
            continue;
        if (!std::exchange(sessionSaid, true))
            std::cerr << "pellucast: " << sessionLine(integration).toStdString() << "\n";
        std::cerr << "pellucast: " << lines[i].toStdString() << "\n";
    }
    if (integration.keyboard.backend == platform::KeyboardBackend::commands)
        std::cerr << "pellucast: `pellucast doctor` shows the lines for your desktop's shortcut settings\n";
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

platform::DesktopFacts probeDesktopForLaunch(const std::string& qtPlatform) {
    platform::DesktopFacts facts = platform::probeDesktopFacts(SettingsStore::shared().useEvdevKeyboard());
    facts.remoteDesktopApprovalStored = !SettingsStore::shared().remoteDesktopRestoreToken().isEmpty();
    // A display protocol the user chose for Qt is the one the backends must speak too.
    if (facts.forcedBackend.empty() && qtPlatform.starts_with("xcb"))
        facts.forcedBackend = "x11";
    else if (facts.forcedBackend.empty() && qtPlatform.starts_with("wayland"))
        facts.forcedBackend = "wayland";
    // On KWin the paste keys need its permission, which a build-tree binary asks for here.
    if (facts.forcedBackend != "x11")
        facts.fakeInput = kwin::grantFakeInput(facts).report;
    return facts;
}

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
    // Which display protocol to speak is decided before Qt opens one; the portal is asked
    // once the application object exists.
    const std::string chosenPlatform = userChosenPlatform(argc, argv);
    const bool platformChosen = !chosenPlatform.empty();
    const platform::DesktopIntegration early =
        platform::decideIntegration(probeDesktopForLaunch(chosenPlatform));
    if (!platformChosen && early.session == platform::SessionKind::none) {
        std::cerr << "pellucast: " << english(early.sessionProblem).toStdString() << "\n";
        return 1;
    }
    std::vector<char*> arguments(argv, argv + argc);
    std::string platformName = early.qtPlatform();
    char platformOption[] = "-platform";
    if (!platformChosen) {
        arguments.push_back(platformOption);
        arguments.push_back(platformName.data());
    }
    int argumentCount = int(arguments.size());
    arguments.push_back(nullptr);

    QApplication app(argumentCount, arguments.data());
    platform::setActiveIntegration(platform::decideIntegration(probeDesktopForLaunch(chosenPlatform)));
    if (platform::activeIntegration().session != platform::SessionKind::none)
        reportIntegration(platform::activeIntegration());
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
    const int status = QApplication::exec();
    // By now the dictation is dropped and the metrics are written. Tearing down still
    // waits for a model load or a final transcription running on the engine's thread,
    // seconds that a quitting user or an ending session should not wait.
    std::thread([status] {
        std::this_thread::sleep_for(teardownLimit);
        std::_Exit(status);
    }).detach();
    return status;
}

int sendRemoteCommand(const QString& command, const std::function<QString(const QString&)>& present) {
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
    const QString shown = present ? present(answer.text) : answer.text;
    if (!shown.isEmpty())
        std::cout << shown.toStdString() << "\n";
    return 0;
}

} // namespace pellucast
