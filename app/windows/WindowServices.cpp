#include "windows/WindowServices.h"

#include "pellucast/store/CorpusStore.h"
#include "settings/SettingsStore.h"
#include "windows/OnboardingWindow.h"
#include "windows/QtRecorderPlatform.h"
#include "windows/UpdateChecker.h"

#include "dictation/PermissionManager.h"
#include "dictation/VoicePackManager.h"
#include "platform/KeyboardSession.h"
#include "platform/x11/X11KeyCodes.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSystemTrayIcon>

namespace pellucast {

namespace {

// On X11 a key event's native scan code is its X keycode.
NativeKeyMap nativeKeyMap() {
    return [](quint32 code) { return x11::portableKeyCodeFromX11(code); };
}

} // namespace

BuildInfo BuildInfo::configured() {
    BuildInfo info;
    info.version = QStringLiteral(PELLUCAST_VERSION);
    info.build = QStringLiteral(PELLUCAST_BUILD_NUMBER);
    auto https = [](const char* text) {
        const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
        return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty() ? url
                                                                                                 : QUrl();
    };
    info.website = https(PELLUCAST_WEBSITE_URL);
    info.repository = https(PELLUCAST_REPOSITORY_URL);
    info.license = QString::fromUtf8(PELLUCAST_LICENSE).trimmed();
    const QString mail = QString::fromUtf8(PELLUCAST_SUPPORT_EMAIL).trimmed();
    // One plain address; anything that could smuggle headers into a mailto: is dropped.
    if (mail.count(QLatin1Char('@')) == 1 &&
        !mail.contains(QRegularExpression(QStringLiteral("[\\s?&<>\"]"))))
        info.supportEmail = mail;
    return info;
}

void WindowServices::fillDefaults() {
    if (!trayAvailable)
        trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!quit)
        quit = [] { QCoreApplication::quit(); };
    if (!openUrl)
        openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!copyText)
        copyText = [](const QString& text) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        };
}

WindowServices WindowServices::shared() {
    WindowServices s;
    s.settings = &SettingsStore::shared();
    std::string error;
    s.corpus = CorpusStore::shared(&error);
    s.corpusError = QString::fromStdString(error);
    s.permissions = &PermissionManager::shared();
    s.updates = UpdateChecker::shared();
    s.voicePacks = &VoicePackManager::shared();
    s.recorderPlatform = qtRecorderPlatform(nativeKeyMap());
    s.recorderPlatform.keyboard = platform::sessionKeyboardCapabilities();
    s.build = BuildInfo::configured();
    s.showOnboarding = [] { OnboardingWindow::open(true); };
    s.fillDefaults();
    return s;
}

} // namespace pellucast
