#include "windows/UpdateChecker.h"

#include "settings/Loc.h"
#include "windows/WindowServices.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace pellucast {

UpdateChecker::UpdateChecker(QUrl website, QString currentVersion, QObject* parent)
    : QObject(parent), m_website(std::move(website)), m_currentVersion(std::move(currentVersion)),
      m_network(new QNetworkAccessManager(this)) {
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

UpdateChecker::~UpdateChecker() = default;

UpdateChecker* UpdateChecker::shared() {
    static UpdateChecker* checker = [] {
        const BuildInfo info = BuildInfo::configured();
        auto* c = new UpdateChecker(info.website, info.version);
        if (!c->isAvailable()) {
            delete c;
            return static_cast<UpdateChecker*>(nullptr);
        }
        return c; // lives for the whole process
    }();
    return checker;
}

bool UpdateChecker::isAvailable() const {
    return m_website.isValid() && m_website.scheme() == QStringLiteral("https") &&
           !m_website.host().isEmpty();
}

int UpdateChecker::compareVersions(const QString& a, const QString& b) {
    auto parts = [](const QString& s) {
        QList<long long> out;
        for (const QString& part : s.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const long long n = part.toLongLong(&ok, 10);
            out << (ok ? n : 0);
        }
        return out;
    };
    const QList<long long> pa = parts(a), pb = parts(b);
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const long long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void UpdateChecker::setMessage(const QString& message) {
    m_message = message;
    emit changed();
}

void UpdateChecker::checkForUpdates() {
    if (m_checking || !isAvailable())
        return;
    m_checking = true;
    m_message.reset();
    emit changed();

    QUrl url = m_website;
    url.setPath(kManifestPath);
    url.setQuery(QString());
    url.setFragment(QString());
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_extraCAs.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_extraCAs);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void UpdateChecker::finish(QNetworkReply* reply) {
    reply->deleteLater();
    const QString unable = Loc::lookup("Unable to check for updates right now.");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QString> latest;
    QUrl download;
    // A redirect may only stay on https (the policy above); the final answer must be a 200.
    if (reply->error() == QNetworkReply::NoError && status == 200 && reply->url().scheme() == "https") {
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        const QJsonValue version = doc.object().value(QStringLiteral("latest_version"));
        if (doc.isObject() && version.isString() && !version.toString().trimmed().isEmpty()) {
            latest = version.toString();
            const QJsonValue url = doc.object().value(QStringLiteral("download_url"));
            if (url.isString())
                download = QUrl(url.toString(), QUrl::StrictMode);
        }
    }

    m_checking = false;
    if (!latest) {
        setMessage(unable);
        return;
    }
    if (compareVersions(*latest, m_currentVersion) <= 0) {
        setMessage(Loc::fill(Loc::lookup("You're up to date (v%@)."), m_currentVersion));
        return;
    }
    setMessage(Loc::fill(Loc::lookup("Version %@ is available on the website."), *latest));
    const bool usable =
        download.isValid() && download.scheme() == QStringLiteral("https") && !download.host().isEmpty();
    openUrl(usable ? download : m_website);
}

} // namespace pellucast
