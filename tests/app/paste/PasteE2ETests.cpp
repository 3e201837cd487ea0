// The paste injector on a real X server (started by paste_e2e.sh): a real clipboard
// owned by another process, real receivers (a Qt text field, a slow one, lxterminal,
// xterm) and XTest keystrokes.
#include "dictation/PasteInjector.h"
#include "platform/QtClipboard.h"
#include "platform/x11/XTestKeyInjector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>

namespace pellucast {
namespace {

using namespace std::chrono_literals;

template <typename Pred> bool pumpUntil(Pred done, std::chrono::milliseconds timeout = 20s) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

QString receiverPath() {
    return QString::fromLocal8Bit(qgetenv("PELLUCAST_PASTE_RECEIVER"));
}

// A helper process that talks in lines; every wait keeps our event loop running, since
// the helper may be reading the clipboard from us.
class Helper {
  public:
    explicit Helper(const QString& program, const QStringList& args) {
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Helper() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    /// The next line from the helper (without the newline), or "" after the timeout.
    QByteArray line(std::chrono::milliseconds timeout = 20s) {
        pumpUntil([&] { return m_process.canReadLine(); }, timeout);
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }
    QByteArray ask(const QByteArray& command, std::chrono::milliseconds timeout = 20s) {
        m_process.write(command + "\n");
        return line(timeout);
    }
    bool hasLine() { return m_process.canReadLine(); }
    QProcess& process() { return m_process; }

  private:
    QProcess m_process;
};

/// Gives the keyboard focus to the window titled `title`, once it is mapped.
bool focusWindow(const QString& title) {
    return pumpUntil([&] {
        return QProcess::execute("sh",
                                 {"-c",
                                  "xdotool search --sync --onlyvisible --name \"$0\" windowactivate --sync "
                                  "windowfocus --sync >/dev/null 2>&1",
                                  title}) == 0;
    });
}

/// Another program's clipboard and primary selection.
class Owner : public Helper {
  public:
    Owner() : Helper(receiverPath(), {"--owner"}) {}
    /// `selection`: "" for the clipboard, "primary " for the primary selection.
    bool set(const std::vector<std::pair<QByteArray, QByteArray>>& formats,
             const QByteArray& selection = "") {
        QByteArray command = selection + "set";
        for (const auto& [format, data] : formats)
            command += " " + format + "=" + data.toBase64();
        return ask(command) == "ok";
    }
    std::optional<QByteArray> get(const QByteArray& format, const QByteArray& selection = "") {
        // The owner asks with the last server time it has seen; right after a restore
        // that can be older than the new ownership, which Qt refuses: ask again.
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QByteArray answer = ask(selection + "get " + format, 60s);
            if (answer.startsWith("data "))
                return QByteArray::fromBase64(answer.mid(5));
            pumpFor(50ms);
        }
        return std::nullopt;
    }
    QByteArrayList formats() { return ask("formats").mid(8).split(' '); }
};

/// A Qt text field that reports each paste.
class Receiver : public Helper {
  public:
    explicit Receiver(const QString& title, const QStringList& extra = {})
        : Helper(receiverPath(), QStringList{"--window", title} + extra), m_title(title) {
        EXPECT_EQ(line(), "ready");
        focus();
    }
    void focus() { ASSERT_TRUE(focusWindow(m_title)) << "cannot focus " << m_title.toStdString(); }
    /// The text of the next paste, or nullopt after the timeout.
    std::optional<QString> pasted(std::chrono::milliseconds timeout = 20s) {
        const QByteArray l = line(timeout);
        if (!l.startsWith("pasted "))
            return std::nullopt;
        return QString::fromUtf8(QByteArray::fromBase64(l.mid(7)));
    }

  private:
    QString m_title;
};

/// Starts an insert; the outcome lands in the returned slot once known.
std::shared_ptr<std::optional<PasteOutcome>> startPaste(const QString& text, bool autoPaste = true) {
    auto outcome = std::make_shared<std::optional<PasteOutcome>>();
    PasteInjector::insert(text, autoPaste, [outcome](PasteOutcome o) { *outcome = o; });
    return outcome;
}

/// Inserts and waits for the outcome, the event loop running meanwhile.
std::optional<PasteOutcome> paste(const QString& text, bool autoPaste = true) {
    const auto outcome = startPaste(text, autoPaste);
    pumpUntil([&] { return outcome->has_value(); });
    return *outcome;
}

/// The injector with the desktop's backends and `fetchTimeout`, for the life of this object.
class FetchTimeout {
  public:
    explicit FetchTimeout(std::chrono::milliseconds fetchTimeout) { configure(fetchTimeout); }
    ~FetchTimeout() { configure(1s); }

  private:
    static void configure(std::chrono::milliseconds fetchTimeout) {
        PasteInjector::configure(std::make_unique<platform::QtClipboard>(QClipboard::Clipboard),
                                 std::make_unique<platform::QtClipboard>(QClipboard::Selection),
                                 std::make_unique<platform::x11::XTestKeyInjector>(), fetchTimeout);
    }
};

/// Longer than any test: a paste must end by its target's own fetch, never by the timeout.
constexpr std::chrono::milliseconds kNoTimeout = 1h;

bool waitIdle(std::chrono::milliseconds timeout = 20s) {
    return pumpUntil([] { return PasteInjector::idle(); }, timeout);
}

QByteArray pngBytes() {
    QFile file(QString::fromLocal8Bit(qgetenv("PELLUCAST_TEST_PNG")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PasteE2E, TextReachesTheQtReceiverAndTheRichClipboardComesBackByteForByte) {
    Owner owner;
    const QByteArray text = "plain «old» text", html = "<p>rich <b>old</b> text</p>", png = pngBytes();
    ASSERT_FALSE(png.isEmpty());
    ASSERT_TRUE(owner.set({{"text/plain", text}, {"text/html", html}, {"image/png", png}}));
    FetchTimeout noTimeout(kNoTimeout); // the receiver's fetch is recognised as the target's
    Receiver receiver("Pellucast Receiver Plain");

    EXPECT_EQ(paste("Hello from Pellucast, ünïcødé ✓", true), PasteOutcome::pasted);
    EXPECT_EQ(receiver.pasted(), "Hello from Pellucast, ünïcødé ✓");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(owner.get("text/plain"), text);
    EXPECT_EQ(owner.get("text/html"), html);
    EXPECT_EQ(owner.get("image/png"), png);
    EXPECT_FALSE(owner.formats().contains("org.nspasteboard.TransientType"));
}

TEST(PasteE2E, AnEmptyClipboardKeepsTheDictatedTextWithItsMarkers) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "x"}}));
    ASSERT_EQ(owner.ask("clear"), "ok");
    Receiver receiver("Pellucast Receiver Empty");
    EXPECT_EQ(paste("kept on the clipboard", true), PasteOutcome::pasted);
    EXPECT_EQ(receiver.pasted(), "kept on the clipboard");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(owner.get("text/plain"), "kept on the clipboard");
    const QByteArrayList formats = owner.formats();
    EXPECT_TRUE(formats.contains("org.nspasteboard.TransientType")) << formats.join(' ').toStdString();
    EXPECT_TRUE(formats.contains("org.nspasteboard.AutoGeneratedType"));
    EXPECT_EQ(owner.get("x-kde-passwordManagerHint"), "secret");
}

TEST(PasteE2E, ACopyByAnotherProgramDuringTheWindowWins) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "before"}}));
    Receiver deaf("Pellucast Receiver Deaf", {"--deaf"}); // never fetches: the timeout decides
    const auto outcome = startPaste("dictated");
    pumpFor(100ms);
    ASSERT_TRUE(owner.set({{"text/plain", "copied meanwhile"}}));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(*outcome, PasteOutcome::lost);
    EXPECT_EQ(owner.get("text/plain"), "copied meanwhile");
}

// A window that takes the keystroke and reads nothing (a desktop, a page without a text
// field): the text is not pasted, so it stays on the clipboard for the user to paste,
// without the markers that make clipboard managers skip it.
TEST(PasteE2E, ATargetThatNeverFetchesLeavesTheTextOnTheClipboard) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "mine"}, {"text/html", "<i>mine</i>"}}));
    Receiver deaf("Pellucast Receiver Deaf 2", {"--deaf"});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(paste("nobody reads me", true), PasteOutcome::copiedOnly);
    std::printf("outcome of a paste nothing fetched: %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_TRUE(PasteInjector::idle());
    pumpFor(200ms);
    EXPECT_EQ(owner.get("text/plain"), "nobody reads me");
    const QByteArrayList formats = owner.formats();
    EXPECT_FALSE(formats.contains("org.nspasteboard.TransientType")) << formats.join(' ').toStdString();
    EXPECT_FALSE(formats.contains("x-kde-passwordManagerHint"));
}

TEST(PasteE2E, AutoPasteOffLeavesThePlainTextOnTheClipboard) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "before"}}));
    EXPECT_EQ(paste("copy me", false), PasteOutcome::copiedOnly);
    EXPECT_TRUE(PasteInjector::idle());
    EXPECT_EQ(owner.get("text/plain"), "copy me");
    EXPECT_FALSE(owner.formats().contains("org.nspasteboard.TransientType"));
}

TEST(PasteE2E, TextReachesATerminalRunningCat) {
    QTemporaryDir dir;
    const QString out = dir.filePath("typed.txt");
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "terminal old"}}));
    // Non-canonical input hands cat every byte at once, without waiting for a newline.
    FetchTimeout noTimeout(kNoTimeout); // a GTK program's fetch is recognised as the target's
    QProcess terminal;
    terminal.start("lxterminal", {"--title=PellucastTerminal", "-e",
                                  QString("sh -c 'stty -icanon -echo; exec cat > %1'").arg(out)});
    ASSERT_TRUE(focusWindow("PellucastTerminal"));
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(out); }));
    pumpFor(300ms); // the shell runs stty before cat opens the file; give it a moment to settle

    EXPECT_EQ(paste("echo dictated into a shell", true), PasteOutcome::pasted);
    auto content = [&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_TRUE(pumpUntil([&] { return content() == "echo dictated into a shell"; }))
        << content().toStdString();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(owner.get("text/plain"), "terminal old");
    terminal.kill();
    terminal.waitForFinished(5000);
}

// xterm has no key that pastes the clipboard: Shift+Insert pastes the primary selection,
// which therefore carries the text too and comes back afterwards like the clipboard.
TEST(PasteE2E, TextReachesXtermThroughThePrimarySelectionAndBothComeBack) {
    QTemporaryDir dir;
    const QString out = dir.filePath("typed.txt");
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "clipboard old"}, {"text/html", "<i>clipboard old</i>"}}));
    ASSERT_TRUE(owner.set({{"text/plain", "selected old"}}, "primary "));
    FetchTimeout noTimeout(kNoTimeout); // so is xterm's, of the primary selection
    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    terminal.setProcessEnvironment(environment);
    terminal.start("xterm", {"-T", "PellucastXterm", "-e", "sh", "-c",
                             QString("stty -icanon -echo; exec cat > '%1'").arg(out)});
    ASSERT_TRUE(focusWindow("PellucastXterm"));
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(out); }));
    pumpFor(300ms);

    const QString text = "echo grüße aus xterm";
    EXPECT_EQ(paste(text, true), PasteOutcome::pasted);
    auto content = [&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_TRUE(pumpUntil([&] { return content() == text.toUtf8(); })) << content().toStdString();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(owner.get("text/plain"), "clipboard old");
    EXPECT_EQ(owner.get("text/html"), "<i>clipboard old</i>");
    EXPECT_EQ(owner.get("text/plain", "primary "), "selected old");
    terminal.kill();
    terminal.waitForFinished(5000);
}

TEST(PasteE2E, TwoInsertsFiftyMillisecondsApartKeepTheUsersClipboard) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "the user's own"}, {"text/html", "<u>own</u>"}}));
    Receiver receiver("Pellucast Receiver Twice", {"--slow-ms", "30"});
    EXPECT_EQ(paste("first ", true), PasteOutcome::pasted);
    pumpFor(50ms);
    EXPECT_EQ(paste("second", true), PasteOutcome::pasted);
    EXPECT_EQ(receiver.pasted(), "first ");
    EXPECT_EQ(receiver.pasted(), "second");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(owner.get("text/plain"), "the user's own");
    EXPECT_EQ(owner.get("text/html"), "<u>own</u>");
}

// A paste that waits behind another learns its outcome after that one's. Here its own
// keystroke fails (by then the layout has no key for "v"): it is reported as only copied,
// so the user is told to paste, and the text stays on the clipboard without markers.
TEST(PasteE2E, AWaitingPasteWhoseKeystrokeFailsIsReportedAsCopied) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "before"}}));
    Receiver deaf("Pellucast Receiver Deaf 3", {"--deaf"}); // the first paste waits for the timeout
    const auto first = startPaste("first");
    const auto second = startPaste("second");
    pumpFor(100ms);
    EXPECT_FALSE(first->has_value()) << "reported before anything fetched it";
    EXPECT_FALSE(second->has_value()) << "reported before its keystroke was sent";
    ASSERT_EQ(QProcess::execute("setxkbmap", {"ru"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return second->has_value(); }));
    ASSERT_EQ(QProcess::execute("setxkbmap", {"us"}), 0);
    EXPECT_EQ(*first, PasteOutcome::copiedOnly);
    EXPECT_EQ(*second, PasteOutcome::copiedOnly);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(owner.get("text/plain"), "second");
    EXPECT_FALSE(owner.formats().contains("org.nspasteboard.TransientType"));
}

TEST(PasteE2E, PasteWorksInDvorakAndWhileShiftOrAltIsHeld) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "layout old"}}));
    Receiver receiver("Pellucast Receiver Keys");

    ASSERT_EQ(QProcess::execute("setxkbmap", {"dvorak"}), 0);
    pumpFor(200ms);
    EXPECT_EQ(paste("in dvorak", true), PasteOutcome::pasted);
    EXPECT_EQ(receiver.pasted(), "in dvorak");
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(QProcess::execute("setxkbmap", {"us"}), 0);
    pumpFor(200ms);

    for (const char* key : {"Shift_L", "Alt_L", "Shift_R"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(QProcess::execute("xdotool", {"keydown", key}), 0);
        EXPECT_EQ(paste(QString("while holding %1").arg(key), true), PasteOutcome::pasted);
        EXPECT_EQ(receiver.pasted(), QString("while holding %1").arg(key));
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(QProcess::execute("xdotool", {"keyup", key}), 0);
        EXPECT_EQ(owner.get("text/plain"), "layout old");
    }
}

TEST(PasteE2E, AThousandTrialsAgainstASlowReceiver) {
    Owner owner;
    Receiver receiver("Pellucast Receiver Slow", {"--slow-ms", "15"});
    const int trials = 1000;
    int received = 0, restored = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < trials; ++i) {
        const QByteArray old = "old clipboard " + QByteArray::number(i);
        ASSERT_TRUE(owner.set({{"text/plain", old}, {"text/html", "<b>" + old + "</b>"}})) << i;
        const QString text = QString("dictation %1").arg(i);
        ASSERT_EQ(paste(text, true), PasteOutcome::pasted);
        const std::optional<QString> got = receiver.pasted();
        ASSERT_TRUE(got.has_value()) << "trial " << i << ": nothing received";
        ASSERT_EQ(*got, text) << "trial " << i;
        ++received;
        ASSERT_TRUE(waitIdle()) << i;
        ASSERT_EQ(owner.get("text/plain"), old) << "trial " << i;
        ASSERT_EQ(owner.get("text/html"), "<b>" + old + "</b>") << "trial " << i;
        ++restored;
    }
    std::printf("slow receiver: %d of %d trials received the dictated text, %d of %d restored the old "
                "clipboard (%.1f s)\n",
                received, trials, restored, trials, timer.elapsed() / 1000.0);
}

// A clipboard manager (started by the script and named in PELLUCAST_CLIPBOARD_MANAGER)
// reads every new clipboard at once, before the slow receiver reacts to the keystroke.
// Every paste has to end by the receiver's own fetch, and none by the manager's.
TEST(PasteE2E, AClipboardManagerDoesNotMakeTheTargetPasteTheOldClipboard) {
    const QByteArray manager = qgetenv("PELLUCAST_CLIPBOARD_MANAGER");
    if (manager.isEmpty())
        GTEST_SKIP() << "no clipboard manager running";
    const int trials = qEnvironmentVariableIsSet("PELLUCAST_MANAGER_TRIALS")
                           ? qEnvironmentVariableIntValue("PELLUCAST_MANAGER_TRIALS")
                           : 200;
    FetchTimeout noTimeout(kNoTimeout);
    Owner owner;
    Receiver receiver("Pellucast Receiver Managed", {"--slow-ms", "40"});
    int received = 0, restored = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < trials; ++i) {
        const QByteArray old = "managed old " + QByteArray::number(i);
        ASSERT_TRUE(owner.set({{"text/plain", old}, {"text/html", "<i>" + old + "</i>"}})) << i;
        const QString text = QString("managed dictation %1").arg(i);
        ASSERT_EQ(paste(text), PasteOutcome::pasted);
        const std::optional<QString> got = receiver.pasted();
        EXPECT_EQ(got.value_or("(nothing)").toStdString(), text.toStdString()) << "trial " << i;
        received += got == text;
        ASSERT_TRUE(waitIdle()) << "trial " << i << ": the receiver's fetch was not recognised";
        const std::optional<QByteArray> back = owner.get("text/plain");
        EXPECT_EQ(back.value_or("(nothing)").toStdString(), old.toStdString()) << "trial " << i;
        restored += back == old && owner.get("text/html") == "<i>" + old + "</i>";
    }
    std::printf("with %s running: %d of %d trials received the dictated text, %d of %d got the old "
                "clipboard back (%.1f s)\n",
                manager.constData(), received, trials, restored, trials, timer.elapsed() / 1000.0);
    EXPECT_EQ(restored, trials);
}

TEST(PasteE2E, AnOwnerThatNeverAnswersDoesNotStallThePaste) {
    Owner owner;
    ASSERT_TRUE(owner.set({{"text/plain", "hung"}}));
    ASSERT_EQ(owner.ask("hang"), "ok");
    Receiver receiver("Pellucast Receiver Hung Owner");
    // The owner never answers again, so a paste that waited for it would never end: that
    // it ends at all is the proof. Its duration is only reported (bench/ keeps the goal).
    QElapsedTimer timer;
    timer.start();
    const auto outcome = startPaste("past a hung owner", true);
    ASSERT_TRUE(pumpUntil([&] { return outcome->has_value(); }, 60s)) << "the paste waits for the hung owner";
    std::printf("insert with a hung clipboard owner returned after %lld ms\n",
                static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(*outcome, PasteOutcome::pasted);
    EXPECT_EQ(receiver.pasted(), "past a hung owner");
    ASSERT_TRUE(waitIdle());
    // Nothing could be saved, so the dictated text stays.
    EXPECT_EQ(QApplication::clipboard()->text(), "past a hung owner");
}

TEST(PasteE2E, AHugeImageOnTheClipboardComesBack) {
    QTemporaryDir dir;
    QByteArray image(50 * 1024 * 1024, '\0');
    auto* random = QRandomGenerator::global();
    for (qsizetype i = 0; i + 4 <= image.size(); i += 4) {
        const quint32 v = random->generate();
        std::memcpy(image.data() + i, &v, 4);
    }
    const QString path = dir.filePath("huge.png");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    Owner owner;
    ASSERT_EQ(owner.ask("setfile image/png=" + path.toUtf8(), 60s), "ok");
    Receiver receiver("Pellucast Receiver Huge");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(paste("next to a big picture", true), PasteOutcome::pasted);
    const qint64 insertMs = timer.elapsed();
    EXPECT_EQ(receiver.pasted(60s), "next to a big picture");
    ASSERT_TRUE(waitIdle(60s));
    const qint64 restoredMs = timer.elapsed();
    const std::optional<QByteArray> back = owner.get("image/png");
    std::printf("50 MB image: insert %lld ms, restored after %lld ms, read back after %lld ms\n",
                static_cast<long long>(insertMs), static_cast<long long>(restoredMs),
                static_cast<long long>(timer.elapsed()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size(), image.size());
    EXPECT_TRUE(*back == image);
}

// The injector on a display of its own that disappears: it reports failure instead of
// ending the process, and works again once a display is back.
TEST(PasteE2E, ALostDisplayMakesTheKeystrokeFailWithoutEndingTheProcess) {
    const QByteArray mainDisplay = qgetenv("DISPLAY");
    // Xvfb picks a free display itself and names it on stdout.
    auto startServer = [](QProcess& server) {
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        pumpUntil([&] { return server.canReadLine(); });
        const QByteArray number = server.readLine().trimmed();
        return number.isEmpty() ? QByteArray() : ":" + number;
    };
    QProcess server;
    const QByteArray display = startServer(server);
    ASSERT_FALSE(display.isEmpty());
    qputenv("DISPLAY", display);
    {
        platform::x11::XTestKeyInjector injector;
        EXPECT_TRUE(injector.available());
        EXPECT_TRUE(injector.postPaste(platform::PasteKeystroke::ctrlV));
        server.kill();
        server.waitForFinished(10000);
        EXPECT_FALSE(injector.postPaste(platform::PasteKeystroke::ctrlV));
        EXPECT_FALSE(injector.available());
        QProcess again;
        const QByteArray next = startServer(again);
        ASSERT_FALSE(next.isEmpty());
        qputenv("DISPLAY", next);
        EXPECT_TRUE(injector.postPaste(platform::PasteKeystroke::ctrlV));
        again.kill();
        again.waitForFinished(10000);
    }
    qputenv("DISPLAY", mainDisplay);
}

} // namespace
} // namespace pellucast

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
