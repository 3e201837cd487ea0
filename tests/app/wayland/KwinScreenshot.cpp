// The screen of a running KWin as a PNG, through KWin's own screenshot interface
// (org.kde.KWin.ScreenShot2; grim needs a wlroots protocol KWin does not offer). KWin
// answers only programs it trusts, or everyone when started with
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 as in the tests.
//   pellucast_kwin_screenshot OUT.png
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QVariantMap>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureActiveScreen"));
    {
        QVariantMap options;
        options.insert(QStringLiteral("include-cursor"), false);
        call << options << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
    }
    // KWin answers first and then writes the pixels from another thread, so the size is
    // known before the read; a stalled writer ends the read after a few seconds.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    close(fds[1]);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "KWin's screenshot failed: %s\n", qPrintable(reply.errorMessage()));
        return 1;
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(results.value(QStringLiteral("format")).toInt());
    const qsizetype size = qsizetype(stride) * height;
    QByteArray pixels;
    while (width > 0 && height > 0 && pixels.size() < size) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            pixels.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    if (width <= 0 || height <= 0 || stride < width || pixels.size() < size) {
        std::fprintf(stderr, "KWin's screenshot is not a whole image: %dx%d, stride %d, %lld bytes\n", width,
                     height, stride, static_cast<long long>(pixels.size()));
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format);
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
