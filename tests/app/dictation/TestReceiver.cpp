// The window dictation types into in the end-to-end tests: a plain text editor that
// keeps its whole text in a file (replaced atomically on every change), so the test
// script can see what arrived. Every Escape that reaches it adds a line to
// OUTPUT-FILE.escapes: keys Pellucast must keep for itself show up there. With
// --ignore-paste it is "Deaf Receiver", which takes Ctrl+V and reads nothing, as a
// desktop or a page without a text field does.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <cstdio>

namespace {

class PasteIgnorer : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

class EscapeLog : public QObject {
  public:
    explicit EscapeLog(QString path) : m_path(std::move(path)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            QFile file(m_path);
            if (file.open(QIODevice::Append))
                file.write("Escape\n");
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QString m_path;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool ignorePaste = argc == 3 && QByteArray(argv[2]) == "--ignore-paste";
    if (argc != 2 && !ignorePaste) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE [--ignore-paste]\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    EscapeLog escapes(output + QStringLiteral(".escapes"));
    QPlainTextEdit editor;
    editor.installEventFilter(&escapes);
    PasteIgnorer deaf;
    if (ignorePaste)
        editor.installEventFilter(&deaf);
    editor.setWindowTitle(ignorePaste ? QStringLiteral("Deaf Receiver") : QStringLiteral("Receiver"));
    editor.resize(560, 240);
    editor.move(360, 200);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] {
        QSaveFile file(output);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(editor.toPlainText().toUtf8());
            file.commit();
        }
    });
    editor.show();
    editor.activateWindow();
    return app.exec();
}
