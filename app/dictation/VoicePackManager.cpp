#include "dictation/VoicePackManager.h"

#include "settings/Loc.h"
#include "settings/ResourcePaths.h"
#include "settings/SpeechLocaleOption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QThread>

#include <filesystem>

namespace pellucast {

using platform::voicepacks::InstallPaths;
using platform::voicepacks::InstallProgress;
using platform::voicepacks::VoicePack;
using platform::voicepacks::VoicePackCatalogue;
using platform::voicepacks::VoicePackInstaller;

namespace {

// English is served by the speech assets and PocketSphinx, never by a pack.
bool isEnglish(const std::string& locale) {
    return locale == "en-US" || locale == "en-GB";
}

} // namespace

VoicePackManager& VoicePackManager::shared() {
    static VoicePackManager* instance = [] {
        std::string error;
        auto catalogue = VoicePackCatalogue::loadDefault(resourceDirectory().toStdString(), &error);
        if (!error.empty())
            qWarning("pellucast: %s", error.c_str());
        return new VoicePackManager(std::move(catalogue), InstallPaths::forUser());
    }();
    return *instance;
}

VoicePackManager::VoicePackManager(VoicePackCatalogue catalogue, std::optional<InstallPaths> paths,
                                   QObject* parent)
    : QObject(parent), m_catalogue(std::move(catalogue)), m_paths(std::move(paths)) {
    m_rescan.setSingleShot(true);
    m_rescan.setInterval(250);
    connect(&m_rescan, &QTimer::timeout, this, [this] { rescan(); });
    rescan();
    watch();
    // Quitting during a download cancels it, so that it cleans up after itself.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_worker)
                return;
            cancelInstall();
            m_worker->wait();
        });
}

VoicePackManager::~VoicePackManager() {
    if (m_worker) {
        if (m_cancel)
            m_cancel->store(true);
        m_worker->wait();
        delete m_worker;
    }
}

void VoicePackManager::watch() {
    if (!m_paths)
        return;
    // The folder is made now so that a pack installed later by the command line is seen.
    const QString root = QString::fromStdString(m_paths->modelRoot.string());
    QDir().mkpath(root);
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(root);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_rescan.start(); });
}

void VoicePackManager::rescan() {
    std::map<std::string, Seen> installed;
    std::set<std::string> packs;
    if (m_paths) {
        VoicePackInstaller installer(m_catalogue, *m_paths);
        for (SpeechLocaleOption option : SpeechLocaleOption::allCases()) {
            const std::string locale(option.id());
            const auto model = installer.installed(locale);
            Seen& seen = installed[locale];
            seen.installed = model.has_value();
            if (model && !model->packId.empty())
                packs.insert(model->packId);
            if (seen.installed)
                if (auto problem = installer.unusable(locale))
                    seen.problem = QString::fromStdString(problem->localizedDescription);
        }
    }
    if (installed != m_installed || packs != m_installedPacks) {
        m_installed = std::move(installed);
        m_installedPacks = std::move(packs);
        emit changed();
    }
}

std::vector<const VoicePack*> VoicePackManager::installedPacks() const {
    std::vector<const VoicePack*> packs;
    for (const VoicePack& pack : m_catalogue.packs)
        if (m_installedPacks.contains(pack.id))
            packs.push_back(&pack);
    return packs;
}

bool VoicePackManager::isInstalled(const std::string& locale) const {
    auto it = m_installed.find(locale);
    return isEnglish(locale) ||
           (it != m_installed.end() && it->second.installed && it->second.problem.isEmpty());
}

const VoicePack* VoicePackManager::packFor(const std::string& locale) const {
    return m_catalogue.packFor(locale);
}

VoicePackManager::Status VoicePackManager::status(const std::string& locale) const {
    const VoicePack* pack = packFor(locale);
    if (m_downloading && pack && pack == packFor(*m_downloading))
        return {State::downloading, m_progress, {}};
    if (isInstalled(locale))
        return {State::ready, 1, {}};
    if (auto it = m_installed.find(locale); it != m_installed.end() && it->second.installed)
        return {State::unusable, 0, it->second.problem};
    return {pack ? State::downloadPending : State::unavailable, 0, {}};
}

void VoicePackManager::startInstall(const std::string& locale, bool licenseAccepted) {
    const QString name = QString::fromStdString(locale);
    if (m_worker) {
        emit installFinished(name, QStringLiteral("Another voice pack is downloading"), false);
        return;
    }
    if (!m_paths) {
        emit installFinished(name, QStringLiteral("No folder for the models (HOME is not set)"), false);
        return;
    }
    m_downloading = locale;
    m_progress = 0;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto cancel = m_cancel;
    auto lastPercent = std::make_shared<int>(-1);
    m_worker = QThread::create(
        [this, catalogue = m_catalogue, paths = *m_paths, locale, licenseAccepted, cancel, lastPercent] {
            VoicePackInstaller installer(catalogue, paths);
            auto error = installer.install(
                locale, licenseAccepted,
                [this, lastPercent](const InstallProgress& p) {
                    const int percent = static_cast<int>(p.fraction() * 100);
                    if (percent == *lastPercent)
                        return;
                    *lastPercent = percent;
                    QMetaObject::invokeMethod(
                        this,
                        [this, fraction = p.fraction()] {
                            m_progress = fraction;
                            emit changed();
                        },
                        Qt::QueuedConnection);
                },
                cancel.get());
            const bool cancelled = error && error->code == platform::voicepacks::cancelled;
            const QString message =
                error && !cancelled ? QString::fromStdString(error->localizedDescription) : QString();
            QMetaObject::invokeMethod(
                this,
                [this, locale, message, cancelled] {
                    if (m_worker) {
                        m_worker->wait();
                        m_worker->deleteLater();
                        m_worker = nullptr;
                    }
                    m_downloading.reset();
                    m_cancel.reset();
                    m_installed.clear(); // the next scan reports the change
                    rescan();
                    emit installFinished(QString::fromStdString(locale), message, cancelled);
                },
                Qt::QueuedConnection);
        });
    m_worker->start();
    emit changed();
}

void VoicePackManager::cancelInstall() {
    if (m_cancel)
        m_cancel->store(true);
}

QString VoicePackManager::runtimeProblem() const {
    if (!m_paths)
        return {};
    auto problem = VoicePackInstaller(m_catalogue, *m_paths).runtimeProblem();
    return problem ? QString::fromStdString(problem->localizedDescription) : QString();
}

QString VoicePackManager::missingPackWarning(const std::string& locale) const {
    const auto option = SpeechLocaleOption::fromRawValue(locale);
    const QString language = option ? QString::fromUtf8(option->displayName().data(),
                                                        static_cast<qsizetype>(option->displayName().size()))
                                    : QString::fromStdString(locale);
    const Status now = status(locale);
    if (now.state == State::unusable)
        return Loc::fill(Loc::lookup("The speech model for %@ is installed but cannot be used: %@"), language,
                         Loc::reverse(now.problem));
    const VoicePack* pack = packFor(locale);
    if (!pack)
        return {};
    const QString size = QString::fromStdString(platform::voicepacks::formatSize(pack->downloadSize()));
    if (now.state == State::downloading)
        return Loc::fill(
            Loc::lookup("The voice pack “%@” for %@ is downloading (%@ %%); dictation works once it "
                        "is installed."),
            QString::fromStdString(pack->name), language,
            QString::number(static_cast<int>(now.progress * 100)));
    // The command exactly as it works: a licence that must be accepted needs the flag.
    QString command = QStringLiteral("pellucast models install ") + QString::fromStdString(locale);
    if (pack->license.mustAccept)
        command += QStringLiteral(" --accept-license");
    return Loc::fill(
        Loc::lookup("No on-device speech recognizer for %@: get the voice pack “%@” (%@) in Settings › "
                    "General, or run “%@”."),
        language, QString::fromStdString(pack->name), size, command);
}

} // namespace pellucast
