#include "desktop/ApplicationWindows.h"

#include "desktop/AppDelegate.h"
#include "windows/OnboardingWindow.h"
#include "windows/SettingsWindow.h"

#include <QPointer>

namespace pellucast {

void connectApplicationWindows(AppDelegate& delegate) {
    AppWindows windows;
    windows.openSettings = [](AppWindows::SettingsTab tab) {
        switch (tab) {
        case AppWindows::SettingsTab::current:
            SettingsWindow::open();
            break;
        case AppWindows::SettingsTab::general:
            SettingsWindow::open(SettingsPane::general);
            break;
        case AppWindows::SettingsTab::permissions:
            SettingsWindow::open(SettingsPane::permissions);
            break;
        }
    };
    windows.openGuide = [] { OnboardingWindow::open(true); };
    windows.deliverToGuide = [](const QString& text) {
        return OnboardingWindow::deliverLiveTestTextIfActive(text);
    };
    windows.relabel = [] { SettingsWindow::refreshLocalizationInPlace(); };
    delegate.setWindows(std::move(windows));
    OnboardingWindow::onPermissionsReady = [target = QPointer<AppDelegate>(&delegate)] {
        if (target)
            target->retryHotkeysNow();
    };
}

} // namespace pellucast
