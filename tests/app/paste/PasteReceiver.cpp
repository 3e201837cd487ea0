// Test partner for the paste tests, in one of three roles:
//   --window TITLE [--slow-ms N] [--deaf]  a text field; every paste it receives is printed
//       on stdout as one line "pasted <base64>". --slow-ms sleeps before fetching the
//       clipboard (a slow application); --deaf ignores paste keystrokes.
//   --owner  another program's clipboard, driven by stdin lines:
//       "set <fmt>=<base64> …"   take the clipboard with these formats → "ok"
//       "setfile <fmt>=<path>"   take it with one format read from a file → "ok"
//       "get <fmt>"              the clipboard's bytes in that format → "data <base64>" or "none"
//       "formats"                → "formats <fmt> <fmt> …"
//       "clear"                  give the clipboard up → "ok"
//       "hang"                   stop answering anything (a hung owner) → "ok" first
//       "primary <command>"      the same for the primary selection
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Field final : public QPlainTextEdit {
  public:
    Field(int slowMs, bool deaf) : m_slowMs(slowMs), m_deaf(deaf) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Paste)) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        if (m_deaf)
            return;
        if (m_slowMs > 0)
            QThread::msleep(static_cast<unsigned long>(m_slowMs));
        const QString text = QApplication::clipboard()->text();
        insertPlainText(text);
        say("pasted " + text.toUtf8().toBase64());
    }

  private:
    int m_slowMs;
    bool m_deaf;
};

void ownerCommand(const QByteArray& line) {
    QList<QByteArray> words = line.trimmed().split(' ');
    QClipboard::Mode mode = QClipboard::Clipboard;
    if (words.value(0) == "primary") {
        mode = QClipboard::Selection;
        words.removeFirst();
    }
    const QByteArray command = words.value(0);
    QClipboard* clipboard = QApplication::clipboard();
    if (command == "set" || command == "setfile") {
        auto* data = new QMimeData;
        for (qsizetype i = 1; i < words.size(); ++i) {
            const qsizetype eq = words[i].indexOf('=');
            const QString format = QString::fromUtf8(words[i].left(eq));
            QByteArray value = words[i].mid(eq + 1);
            if (command == "setfile") {
                QFile file(QString::fromUtf8(value));
                value = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            } else {
                value = QByteArray::fromBase64(value);
            }
            data->setData(format, value);
        }
        clipboard->setMimeData(data, mode);
        say("ok");
    } else if (command == "get") {
        const QMimeData* data = clipboard->mimeData(mode);
        const QString format = QString::fromUtf8(words.value(1));
        if (!data || !data->hasFormat(format))
            say("none");
        else
            say("data " + data->data(format).toBase64());
    } else if (command == "formats") {
        const QMimeData* data = clipboard->mimeData(mode);
        say("formats " + (data ? data->formats().join(' ').toUtf8() : QByteArray()));
    } else if (command == "clear") {
        clipboard->clear(mode);
        say("ok");
    } else if (command == "hang") {
        say("ok");
        for (;;)
            QThread::sleep(3600);
    } else {
        say("error unknown command");
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--owner")) {
        QByteArray pending;
        QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char buffer[65536];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                QApplication::quit();
                return;
            }
            pending.append(buffer, n);
            for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
                const QByteArray line = pending.left(nl);
                pending.remove(0, nl + 1);
                ownerCommand(line);
            }
        });
        return app.exec();
    }
    const qsizetype at = args.indexOf("--window");
    const qsizetype slowAt = args.indexOf("--slow-ms");
    Field field(slowAt >= 0 ? args.value(slowAt + 1).toInt() : 0, args.contains("--deaf"));
    field.setWindowTitle(at >= 0 ? args.value(at + 1) : QStringLiteral("Pellucast Receiver"));
    field.resize(500, 200);
    field.show();
    field.activateWindow();
    field.setFocus();
    say("ready");
    return app.exec();
}
