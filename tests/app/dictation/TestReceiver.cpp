// The window dictation types into in the end-to-end tests: a plain text editor that
// keeps its whole text in a file (replaced atomically on every change), so the test
// script can see what arrived.
#include <QApplication>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Receiver"));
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
