// A native Wayland window for paste tests: a text field that prints every paste it gets
// as "pasted <base64 of the text> <base64 of the test format, or ->", other keys as
// "key <base64 of their text>", and, with --copy TEXT, puts TEXT on the clipboard
// once it has the keyboard focus (a Wayland client may set the clipboard only then) and
// prints "copied". It keeps owning that clipboard until something replaces it.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Field final : public QPlainTextEdit {
  public:
    explicit Field(QString copy) : m_copy(std::move(copy)) {}

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        if (m_copy.isEmpty())
            return;
        auto* data = new QMimeData;
        data->setText(m_copy);
        data->setData(QStringLiteral("application/x-pellucast-test"), QByteArray("\x01\x02 bytes", 8));
        QApplication::clipboard()->setMimeData(data);
        m_copy.clear();
        say("copied");
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Paste)) {
            say("key " + event->text().toUtf8().toBase64());
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        const QString text = QApplication::clipboard()->text();
        insertPlainText(text);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        const QByteArray extra = data ? data->data(QStringLiteral("application/x-pellucast-test")) : QByteArray();
        say("pasted " + text.toUtf8().toBase64() + " " + (extra.isEmpty() ? QByteArray("-") : extra.toBase64()));
    }

  private:
    QString m_copy;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype copyAt = args.indexOf(QStringLiteral("--copy"));
    Field field(copyAt >= 0 ? args.value(copyAt + 1) : QString());
    field.setWindowTitle(QStringLiteral("Pellucast Wayland Receiver"));
    field.resize(500, 200);
    field.show();
    field.activateWindow();
    field.setFocus();
    say("ready");
    return app.exec();
}
