#pragma once

// The About tab's update check: an HTTPS GET of "/downloads/pellucast/version.json" on
// the product website, a small JSON manifest {"latest_version": "1.2.0",
// "download_url": "https://..."}, compared with the running version. A newer version
// opens its download page (https only) or the website.
//
// Every way a check can fail — no connection, a timeout, a TLS or proxy error, an error
// status, a body that is not a manifest — ends in "Unable to check for updates right
// now."; only a manifest that names no newer version says the user is up to date.
//
// Thread contract: the main thread only; the request runs asynchronously on it.

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pellucast {

class UpdateChecker : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kTimeout{10000};
    static inline const QString kManifestPath = QStringLiteral("/downloads/pellucast/version.json");

    /// `website` must be an https address; otherwise no check is offered
    /// (`isAvailable()` is false) and `checkForUpdates` does nothing.
    UpdateChecker(QUrl website, QString currentVersion, QObject* parent = nullptr);
    ~UpdateChecker() override;

    /// The shared checker on the configured website, or null when none is configured.
    static UpdateChecker* shared();

    bool isAvailable() const;
    bool checkingUpdate() const { return m_checking; }
    std::optional<QString> updateMessage() const { return m_message; }

    /// Starts a check unless one runs.
    void checkForUpdates();

    /// -1, 0 or 1: dotted versions compared part by part as whole numbers (a part that
    /// is not a whole number counts as 0, empty parts are dropped, missing ones are 0).
    static int compareVersions(const QString& a, const QString& b);

    /// Opens the download page or the website; QDesktopServices by default.
    std::function<void(const QUrl&)> openUrl;
    /// For tests: how long a request may take.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    /// For tests: certificate authorities trusted in addition to the system's, so that a
    /// local server with a certificate made for the test can be reached. Verification
    /// stays on.
    void addTrustedCertificates(const QList<QSslCertificate>& certificates) { m_extraCAs += certificates; }

  signals:
    void changed();

  private:
    void finish(QNetworkReply* reply);
    void setMessage(const QString& message);

    QUrl m_website;
    QString m_currentVersion;
    QNetworkAccessManager* m_network;
    std::chrono::milliseconds m_timeout = kTimeout;
    QList<QSslCertificate> m_extraCAs;
    bool m_checking = false;
    std::optional<QString> m_message;
};

} // namespace pellucast
