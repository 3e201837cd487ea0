// Insertion speed into a native Wayland window: the time from insert() to the text in a
// Qt 6 Wayland text field of another process, through the backends the desktop
// integration chooses (on sway: the input method where the field takes it, else the
// data-control clipboard and Ctrl+V through the virtual keyboard). Needs a Wayland
// session with the field focused: run it through bench/wayland_bench.sh, which starts a
// headless sway. The receiving process is this program again, run with --receiver.

#include "dictation/OverlayHUDController.h"
#include "dictation/PasteInjector.h"
#include "dictation/VoiceMeterModel.h"
#include "desktop/WaylandBackends.h"
#include "platform/DesktopIntegration.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace pellucast;

namespace {

// The receiving application: one line on stdout for every change of its text.
int runReceiver(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Pellucast Bench Receiver"));
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("%s\n", text.toUtf8().toBase64().constData());
        std::fflush(stdout);
    });
    field.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

struct Session {
    std::unique_ptr<OverlayHUDController> hud;
    QProcess receiver;
    bool ok = false;
};

Session& session(const char* self) {
    static Session* s = [self] {
        auto* s = new Session;
        const auto integration = platform::decideIntegration(platform::probeDesktopFacts());
        platform::setActiveIntegration(integration);
        if (integration.session != platform::SessionKind::wayland)
            return s;
        s->hud = std::make_unique<OverlayHUDController>(VoiceMeterModel::shared(), [] { return false; });
        installWaylandBackends(integration, *s->hud);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        s->receiver.setProcessEnvironment(env);
        s->receiver.start(QString::fromLocal8Bit(self), {QStringLiteral("--receiver")});
        s->ok = s->receiver.waitForStarted(10000) && s->receiver.waitForReadyRead(20000) &&
                s->receiver.readLine().trimmed() == "ready";
        // The new window takes the focus once the compositor has mapped it.
        QThread::msleep(500);
        return s;
    }();
    return *s;
}

bool waitForText(QProcess& receiver, const QString& text, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (receiver.canReadLine()) {
            const QByteArray line = QByteArray::fromBase64(receiver.readLine().trimmed());
            if (line.endsWith(text.toUtf8()))
                return true;
            if (qEnvironmentVariableIsSet("PELLUCAST_BENCH_DEBUG"))
                std::fprintf(stderr, "receiver: %s\n", line.constData());
        }
        receiver.waitForReadyRead(2);
    }
    return false;
}

void BM_InsertToReceiver(benchmark::State& state, const char* self) {
    Session& s = session(self);
    if (!s.ok) {
        state.SkipWithError("needs a Wayland session with data-control and a virtual keyboard "
                            "(run bench/wayland_bench.sh)");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral(" word%1").arg(++n);
        PasteInjector::insert(text, true, {});
        if (!waitForText(s.receiver, text, 3000)) {
            state.SkipWithError("the text did not arrive");
            return;
        }
        state.PauseTiming();
        // The next insert starts from a given-back clipboard, as a new dictation would.
        while (!PasteInjector::idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--receiver") == 0)
        return runReceiver(argc, argv);
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("InsertToWaylandReceiver", BM_InsertToReceiver, argv[0])
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
