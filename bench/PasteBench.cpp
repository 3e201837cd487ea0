// Paste speed on a real X server: the time from insert() to the synthetic keystroke
// sent, from insert() to the text received by a Qt text field in another process, and
// the restore delay actually observed (insert() to the old clipboard back). Medians over
// the iterations. Also the same with a clipboard owner that never answers, which must
// cost no more than the owner's read timeout (half a second). Starts its own Xvfb when
// no DISPLAY is set; the receiving process is this program again, run with --receiver.

#include "dictation/PasteInjector.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pellucast;

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The receiving application: reports each paste, and on "set TEXT" takes the clipboard
// (plain text and HTML) like any other program the user copied from; on "hang" it stops
// answering anything, as a hung clipboard owner does.
class ReceiverField final : public QLineEdit {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Paste)) {
            const QString text = QApplication::clipboard()->text();
            say("pasted " + text.toUtf8().toBase64());
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

int runReceiver(int argc, char** argv) {
    QApplication app(argc, argv);
    ReceiverField field;
    field.setWindowTitle(argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("Pellucast Bench Receiver"));
    field.show();
    field.activateWindow();
    field.setFocus();
    QByteArray pending;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return QApplication::quit();
        pending.append(buffer, n);
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (line.startsWith("set ")) {
                auto* data = new QMimeData;
                data->setText(QString::fromUtf8(line.mid(4)));
                data->setHtml("<b>" + QString::fromUtf8(line.mid(4)) + "</b>");
                QApplication::clipboard()->setMimeData(data);
                say("ok");
            } else if (line == "hang") {
                say("ok");
                for (;;)
                    QThread::sleep(3600);
            }
        }
    });
    say("ready");
    return app.exec();
}

template <typename Pred> bool pumpUntil(Pred done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QString g_self;

void BM_PasteIntoQtReceiver(benchmark::State& state) {
    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start(g_self, {"--receiver"});
    auto line = [&] {
        pumpUntil([&] { return receiver.canReadLine(); });
        return receiver.readLine().trimmed();
    };
    if (line() != "ready") {
        state.SkipWithError("the receiver did not start");
        return;
    }
    QProcess::execute("sh", {"-c", "xdotool search --sync --onlyvisible --name 'Pellucast Bench Receiver' "
                                   "windowactivate --sync windowfocus --sync >/dev/null 2>&1"});
    std::vector<double> toKey, toReceived, toRestored;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        receiver.write("set old clipboard " + QByteArray::number(i) + "\n");
        if (line() != "ok") {
            state.SkipWithError("the receiver did not take the clipboard");
            break;
        }
        const QString text = QString("dictation number %1").arg(i++);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        PasteInjector::insert(text, true, {});
        toKey.push_back(timer.nsecsElapsed() / 1e6);
        const QByteArray got = line();
        toReceived.push_back(timer.nsecsElapsed() / 1e6);
        pumpUntil([] { return PasteInjector::idle(); });
        toRestored.push_back(timer.nsecsElapsed() / 1e6);
        if (QString::fromUtf8(QByteArray::fromBase64(got.mid(7))) != text) {
            state.SkipWithError("the receiver got something else");
            break;
        }
    }
    state.counters["insert_to_key_ms_median"] = median(toKey);
    state.counters["insert_to_received_ms_median"] = median(toReceived);
    state.counters["restore_delay_ms_median"] = median(toRestored);
    receiver.closeWriteChannel();
    receiver.kill();
    receiver.waitForFinished(5000);
}
BENCHMARK(BM_PasteIntoQtReceiver)->Iterations(200)->Unit(benchmark::kMillisecond);

// Every iteration a new owner takes the clipboard and hangs: nothing can be saved, and
// the paste goes ahead once the owner's read timeout has passed.
void BM_PasteBesideAHungOwner(benchmark::State& state) {
    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start(g_self, {"--receiver"});
    auto lineOf = [](QProcess& p) {
        pumpUntil([&] { return p.canReadLine(); });
        return p.readLine().trimmed();
    };
    if (lineOf(receiver) != "ready") {
        state.SkipWithError("the receiver did not start");
        return;
    }
    std::vector<double> toReceived;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        owner.start(g_self, {"--receiver", "Pellucast Bench Hung Owner"});
        bool hung = lineOf(owner) == "ready";
        for (const QByteArray& command : {"set owned " + QByteArray::number(i), QByteArray("hang")}) {
            if (hung) {
                owner.write(command + "\n");
                hung = lineOf(owner) == "ok";
            }
        }
        QProcess::execute("sh",
                          {"-c", "xdotool search --sync --onlyvisible --name 'Pellucast Bench Receiver' "
                                 "windowactivate --sync windowfocus --sync >/dev/null 2>&1"});
        if (!hung) {
            state.SkipWithError("the owner did not take the clipboard and hang");
            break;
        }
        const QString text = QString("past a hung owner %1").arg(i++);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        PasteInjector::insert(text, true, {});
        const QByteArray got = lineOf(receiver);
        toReceived.push_back(timer.nsecsElapsed() / 1e6);
        pumpUntil([] { return PasteInjector::idle(); });
        state.PauseTiming();
        owner.kill();
        owner.waitForFinished(5000);
        state.ResumeTiming();
        if (QString::fromUtf8(QByteArray::fromBase64(got.mid(7))) != text) {
            state.SkipWithError("the receiver got something else");
            break;
        }
    }
    state.counters["insert_to_received_ms_median"] = median(toReceived);
    receiver.closeWriteChannel();
    receiver.kill();
    receiver.waitForFinished(5000);
}
BENCHMARK(BM_PasteBesideAHungOwner)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--receiver")
        return runReceiver(argc, argv);

    std::unique_ptr<QProcess> xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        int n = 150;
        while (QFile::exists(QString("/tmp/.X%1-lock").arg(n)) ||
               QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
            ++n;
        xvfb = std::make_unique<QProcess>();
        xvfb->start("Xvfb", {QString(":%1").arg(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        qputenv("DISPLAY", QByteArray(":") + QByteArray::number(n));
        for (int tries = 0; tries < 150 && !QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)); ++tries)
            QThread::msleep(100);
    }
    QApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(5000);
    }
    return 0;
}
