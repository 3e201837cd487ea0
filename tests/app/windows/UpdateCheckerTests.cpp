// The update check against a local HTTPS server started by the test, with a certificate
// made for the test and trusted only by the checker under test.
#include "windows/UpdateChecker.h"

#include "Eventually.h"
#include "TestSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace pellucast {
namespace {

TEST(UpdateChecker, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},  {"1.0", "1", 0},    {"1.2.x", "1.2", 0},
        {"2", "10", -1},     {"1..2", "1.2", 0}, {"0.5.0", "0.5.0", 0},
        {"0.5.1", "0.5", 1}, {"", "0", 0},       {"1.2.3", "1.2.4", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateChecker::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// Answers every request with one canned HTTP response, or never when `silent`.
class LocalHttpsServer {
  public:
    explicit LocalHttpsServer(const QString& certDir) {
        QFile certFile(certDir + "/cert.pem"), keyFile(certDir + "/key.pem");
        EXPECT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        certificate = QSslCertificate(&certFile, QSsl::Pem);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks no client certificate
        server.setSslConfiguration(config);
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n") || silent)
                        return;
                    socket->write(response);
                    socket->disconnectFromHost();
                });
            }
        });
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    }

    QUrl url() const { return QUrl(QStringLiteral("https://localhost:%1").arg(server.serverPort())); }
    void answer(int status, const QByteArray& body) {
        response =
            "HTTP/1.1 " + QByteArray::number(status) +
            " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
    }

    QSslServer server;
    QSslCertificate certificate;
    QByteArray response;
    QByteArray request;
    bool silent = false;
};

class UpdateCheckTest : public test::IsolatedSettings {
  protected:
    static void SetUpTestSuite() {
        certDir = new QTemporaryDir;
        const int rc = QProcess::execute(
            "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                        certDir->filePath("key.pem"), "-out", certDir->filePath("cert.pem")});
        ASSERT_EQ(rc, 0) << "openssl could not make the test certificate";
    }
    static void TearDownTestSuite() {
        delete certDir;
        certDir = nullptr;
    }

    // Runs one check and returns the message; `opened` gets what the checker opened.
    QString check(UpdateChecker& checker) {
        checker.openUrl = [this](const QUrl& u) { opened << u; };
        checker.checkForUpdates();
        EXPECT_TRUE(checker.checkingUpdate());
        EXPECT_EQ(checker.updateMessage(), std::nullopt);
        EXPECT_EVENTUALLY(!checker.checkingUpdate(), 30000);
        return checker.updateMessage().value_or("(none)");
    }

    static inline QTemporaryDir* certDir = nullptr;
    QList<QUrl> opened;
};

TEST_F(UpdateCheckTest, ManifestAnswersAndFailures) {
    const QString unable = "Unable to check for updates right now.";
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString message;
        QString opens; // "home", a URL, or empty for nothing
    } cases[] = {
        {"newer with https download", 200,
         R"({"latest_version":"0.6.0","download_url":"https://example.org/get"})",
         "Version 0.6.0 is available on the website.", "https://example.org/get"},
        {"newer without download", 200, R"({"latest_version":"1.0"})",
         "Version 1.0 is available on the website.", "home"},
        {"newer with http download", 200,
         R"({"latest_version":"0.5.1","download_url":"http://example.org/get"})",
         "Version 0.5.1 is available on the website.", "home"},
        {"newer with null download", 200, R"({"latest_version":"0.5.1","download_url":null})",
         "Version 0.5.1 is available on the website.", "home"},
        {"same version", 200, R"({"latest_version":"0.5.0"})", "You're up to date (v0.5.0).", ""},
        {"older version", 200, R"({"latest_version":"0.4.9"})", "You're up to date (v0.5.0).", ""},
        {"not found", 404, "{}", unable, ""},
        {"server error with a manifest", 500, R"({"latest_version":"9"})", unable, ""},
        {"garbage body", 200, "<html>hello</html>", unable, ""},
        {"no version in the manifest", 200, R"({"download_url":"https://example.org"})", unable, ""},
    };
    LocalHttpsServer server(certDir->path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.status, c.body);
        server.request.clear();
        opened.clear();
        UpdateChecker checker(server.url(), "0.5.0");
        checker.addTrustedCertificates({server.certificate});
        EXPECT_EQ(check(checker), c.message);
        EXPECT_TRUE(server.request.startsWith("GET /downloads/pellucast/version.json HTTP/1.1"));
        if (QString(c.opens).isEmpty())
            EXPECT_TRUE(opened.isEmpty());
        else
            EXPECT_EQ(opened, QList<QUrl>{c.opens == "home" ? server.url() : QUrl(c.opens)});
    }
}

TEST_F(UpdateCheckTest, AnUntrustedCertificateFails) {
    LocalHttpsServer server(certDir->path());
    server.answer(200, R"({"latest_version":"9.0"})");
    UpdateChecker checker(server.url(), "0.5.0"); // verification on, the test CA not added
    EXPECT_EQ(check(checker), "Unable to check for updates right now.");
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateCheckTest, AServerThatNeverAnswersTimesOut) {
    LocalHttpsServer server(certDir->path());
    server.silent = true;
    UpdateChecker checker(server.url(), "0.5.0");
    checker.addTrustedCertificates({server.certificate});
    checker.setTimeout(std::chrono::milliseconds(1500));
    EXPECT_EQ(check(checker), "Unable to check for updates right now.");
}

TEST_F(UpdateCheckTest, OneCheckAtATimeAndOnlyOnHttps) {
    LocalHttpsServer server(certDir->path());
    server.silent = true;
    UpdateChecker checker(server.url(), "0.5.0");
    checker.addTrustedCertificates({server.certificate});
    QSignalSpy changed(&checker, &UpdateChecker::changed);
    checker.checkForUpdates();
    checker.checkForUpdates();
    EXPECT_EQ(changed.count(), 1) << "the second press does nothing";

    UpdateChecker plain(QUrl("http://localhost:1"), "0.5.0");
    EXPECT_FALSE(plain.isAvailable());
    plain.checkForUpdates();
    EXPECT_FALSE(plain.checkingUpdate());
    EXPECT_FALSE(UpdateChecker(QUrl(), "0.5.0").isAvailable());
}

} // namespace
} // namespace pellucast
