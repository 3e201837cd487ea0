#pragma once

// A settings store, corpus store, permission manager and desktop actions for window
// tests, on the isolated folders of `IsolatedSettings`.

#include "dictation/PermissionManager.h"
#include "pellucast/store/CorpusStore.h"
#include "settings/QtMainThread.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"
#include "windows/WindowServices.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <atomic>

namespace pellucast::test {

class ScriptedProbe final : public platform::PermissionProbe {
  public:
    std::atomic<platform::MicrophoneStatus> microphone{platform::MicrophoneStatus::authorized};
    std::atomic<platform::KeyAccess> keys{platform::KeyAccess::available};
    platform::MicrophoneStatus microphoneStatus() override { return microphone; }
    platform::KeyAccess keyAccess() override { return keys; }
};

class WindowTest : public IsolatedSettings {
  protected:
    void SetUp() override {
        IsolatedSettings::SetUp();
        mainThread = std::make_shared<QtMainThread>();
        CorpusStore::Options options;
        options.baseDirectory = path("data/Pellucast").toStdString();
        options.mainThread = mainThread;
        corpus = CorpusStore::create(options);

        SettingsStore::Environment env;
        env.defaults = &UserDefaults::standard();
        env.preferredLanguages = [] { return QStringList{QStringLiteral("en-US")}; };
        env.switchCorpusProfile = [c = corpus](SpeechLanguageProfile p) { c->switchProfile(p); };
        env.applyStartAtLogin = [this](bool enabled, QString* error) {
            autostartRequests << enabled;
            if (autostartError.isEmpty())
                return true;
            if (error)
                *error = autostartError;
            return false;
        };
        store = std::make_unique<SettingsStore>(env);

        probe = std::make_shared<ScriptedProbe>();
        PermissionManager::Environment pm;
        pm.probe = probe;
        pm.findExecutable = [](const QString&) { return QString(); };
        pm.launch = [](const QString&, const QStringList&) { return false; };
        permissions = std::make_unique<PermissionManager>(pm);

        services.settings = store.get();
        services.corpus = corpus;
        services.permissions = permissions.get();
        services.openUrl = [this](const QUrl& url) { opened << url; };
        services.copyText = [this](const QString& text) { copied << text; };
        services.showOnboarding = [this] { ++onboardingShown; };
        services.quit = [] {}; // a test never ends the process
    }
    void TearDown() override {
        permissions.reset();
        store.reset();
        corpus.reset();
        mainThread.reset();
        IsolatedSettings::TearDown();
    }

    template <typename T = QWidget> static T* find(const QWidget* root, const QString& name) {
        T* w = root->findChild<T*>(name);
        EXPECT_TRUE(w) << "no widget named " << name.toStdString();
        return w;
    }

    /// Every text a user can read in `root` right now.
    static QStringList visibleTexts(const QWidget* root) {
        QStringList texts;
        for (const QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(root))
                continue;
            if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
                texts << l->text();
            if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
                texts << b->text();
        }
        return texts;
    }

    std::shared_ptr<QtMainThread> mainThread;
    std::shared_ptr<CorpusStore> corpus;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<ScriptedProbe> probe;
    std::unique_ptr<PermissionManager> permissions;
    WindowServices services;
    QList<QUrl> opened;
    QStringList copied;
    int onboardingShown = 0;
    QList<bool> autostartRequests;
    QString autostartError; ///< when set, writing the autostart entry fails with it
};

} // namespace pellucast::test
