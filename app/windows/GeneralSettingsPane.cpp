#include "windows/GeneralSettingsPane.h"

#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "windows/CancelShortcutRow.h"
#include "windows/Controls.h"
#include "windows/ShortcutRecorderRow.h"
#include "windows/UiKit.h"
#include "windows/VoicePackOffer.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace pellucast {

namespace {

// A switch bound both ways to a boolean of the store.
template <typename Getter, typename Setter, typename Signal>
ui::Switch* boundSwitch(SettingsStore& store, const char* name, Getter get, Setter set, Signal changed) {
    auto* sw = new ui::Switch;
    sw->setObjectName(QString::fromUtf8(name));
    sw->setChecked((store.*get)());
    QObject::connect(sw, &ui::Switch::toggled, sw, [&store, set, get](bool on) {
        if ((store.*get)() != on)
            (store.*set)(on);
    });
    QObject::connect(&store, changed, sw, [sw](bool on) {
        const QSignalBlocker block(sw);
        sw->setChecked(on);
    });
    return sw;
}

// The speech-pack state beside the speech language picker.
class SpeechPackBadge : public QWidget {
  public:
    SpeechPackBadge(SettingsStore& store, VoicePackManager* packs)
        : m_store(store), m_packs(packs), m_spinner(new ui::Spinner(12)), m_icon(new QLabel) {
        setObjectName(QStringLiteral("speechPackBadge"));
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(5);
        m_text = ui::label({}, ui::TextStyle::callout, false);
        h->addWidget(m_spinner);
        h->addWidget(m_icon);
        h->addWidget(m_text);
        refresh();
        QObject::connect(&store, &SettingsStore::speechAssetStateChanged, this, [this] { refresh(); });
        QObject::connect(&store, &SettingsStore::speechLocaleSettingChanged, this, [this] { refresh(); });
        if (m_packs)
            QObject::connect(m_packs, &VoicePackManager::changed, this, [this] { refresh(); });
    }

  private:
    void refresh() {
        const SpeechAssetState state = m_store.speechAssetState();
        const std::string locale(m_store.localeOption().id());
        const QPalette& pal = palette();
        // An installed model that cannot be loaded says so, whatever the engine last found.
        if (m_packs)
            if (const auto pack = m_packs->status(locale); pack.state == VoicePackManager::State::unusable) {
                const QColor tint = ui::color(ui::Tint::orange, pal);
                m_spinner->setVisible(false);
                m_icon->setVisible(true);
                m_text->setText(voicePackStateText(pack));
                setToolTip(Loc::reverse(pack.problem));
                ui::setTextColor(m_text, tint);
                m_icon->setPixmap(ui::symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), tint, 14)
                                      .pixmap(QSize(14, 14), devicePixelRatioF()));
                return;
            }
        setToolTip({});
        const bool busy = state == SpeechAssetState::checking || state == SpeechAssetState::downloading;
        m_spinner->setVisible(busy);
        m_icon->setVisible(!busy);
        QColor tint = pal.color(QPalette::WindowText);
        QString symbol;
        switch (state) {
        case SpeechAssetState::checking:
            m_text->setText(Loc::lookup("Checking…"));
            break;
        case SpeechAssetState::downloading:
            if (m_packs && m_packs->status(locale).state == VoicePackManager::State::downloading)
                m_text->setText(voicePackStateText(m_packs->status(locale)));
            else
                m_text->setText(Loc::lookup("Downloading pack…"));
            break;
        case SpeechAssetState::ready:
            m_text->setText(Loc::lookup("Offline Ready"));
            tint = ui::color(ui::Tint::green, pal);
            symbol = QStringLiteral("checkmark.circle.fill");
            break;
        case SpeechAssetState::unsupported:
            m_text->setText(Loc::lookup("Not Supported"));
            tint = ui::color(ui::Tint::orange, pal);
            symbol = QStringLiteral("exclamationmark.triangle.fill");
            break;
        case SpeechAssetState::failed:
            m_text->setText(Loc::lookup("Download Pending"));
            tint = ui::color(ui::Tint::orange, pal);
            symbol = QStringLiteral("arrow.down.circle");
            break;
        }
        ui::setTextColor(m_text, busy ? ui::secondaryText(pal) : tint);
        if (!symbol.isEmpty())
            m_icon->setPixmap(ui::symbolIcon(symbol, tint, 14).pixmap(QSize(14, 14), devicePixelRatioF()));
    }

    SettingsStore& m_store;
    VoicePackManager* m_packs;
    ui::Spinner* m_spinner;
    QLabel* m_icon;
    QLabel* m_text;
};

// Under the picker while the chosen language's pack is missing or downloading: the way
// to get it (the offer again, for someone who said "Not Now") or to stop its download.
QPushButton* speechPackAction(SettingsStore& store, VoicePackManager& packs) {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("speechPackAction"));
    auto refresh = [button, &store, &packs] {
        const auto state = packs.status(std::string(store.localeOption().id())).state;
        const bool downloading = state == VoicePackManager::State::downloading;
        button->setText(Loc::lookup(downloading ? "Cancel Download" : "Download…"));
        button->setVisible(downloading || state == VoicePackManager::State::downloadPending);
    };
    refresh();
    QObject::connect(&packs, &VoicePackManager::changed, button, refresh);
    QObject::connect(&store, &SettingsStore::speechLocaleSettingChanged, button, refresh);
    QObject::connect(&store, &SettingsStore::speechAssetStateChanged, button, refresh);
    QObject::connect(button, &QPushButton::clicked, button, [button, &store, &packs] {
        const std::string locale(store.localeOption().id());
        if (packs.status(locale).state == VoicePackManager::State::downloading)
            packs.cancelInstall();
        else
            offerVoicePack(packs, locale, button->window());
    });
    return button;
}

QWidget* appearancePicker(SettingsStore& store) {
    auto* picker =
        new ui::SegmentedControl({Loc::lookup("System"), Loc::lookup("Light"), Loc::lookup("Dark")});
    picker->setObjectName(QStringLiteral("appearancePicker"));
    auto indexOf = [](AppAppearanceMode mode) {
        const auto all = AppAppearanceMode::allCases();
        return static_cast<int>(std::find(all.begin(), all.end(), mode) - all.begin());
    };
    picker->setCurrentIndex(indexOf(store.appearanceMode()));
    QObject::connect(picker, &ui::SegmentedControl::activated, picker, [&store](int index) {
        const AppAppearanceMode mode = AppAppearanceMode::allCases()[static_cast<std::size_t>(index)];
        if (mode != store.appearanceMode())
            store.setAppearanceMode(mode);
    });
    QObject::connect(&store, &SettingsStore::appearanceModeChanged, picker,
                     [picker, indexOf](AppAppearanceMode mode) { picker->setCurrentIndex(indexOf(mode)); });
    return picker;
}

QComboBox* interfaceLanguagePicker() {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("interfaceLanguagePicker"));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->addItem(Loc::lookup("Follow System"), QStringLiteral("auto"));
    for (const Loc::Lang& lang : Loc::languages())
        combo->addItem(lang.name, lang.code);
    ui::selectData(combo, Loc::storedSetting());
    QObject::connect(combo, &QComboBox::activated, combo, [combo](int index) {
        const QString value = combo->itemData(index).toString();
        // Switching relabels (and rebuilds) every window, this picker included: leave
        // the signal that called us first.
        if (value != Loc::storedSetting())
            QMetaObject::invokeMethod(
                qApp, [value] { Loc::choose(value); }, Qt::QueuedConnection);
    });
    return combo;
}

QComboBox* samplingScopePicker(SettingsStore& store) {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("samplingScopePicker"));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (OptimizationWindow w : OptimizationWindow::allCases()) {
        const char* key = "";
        switch (w) {
        case OptimizationWindow::sinceLastOptimize:
            key = "New since last update (Recommended)";
            break;
        case OptimizationWindow::last30Days:
            key = "Last 30 days";
            break;
        case OptimizationWindow::last180Days:
            key = "Last 6 months (180 days)";
            break;
        case OptimizationWindow::allRecent:
            key = "Latest 300 utterances";
            break;
        }
        combo->addItem(Loc::lookup(key), ui::qs(w.rawValue()));
    }
    ui::selectData(combo, ui::qs(store.optimizationWindow().rawValue()));
    QObject::connect(combo, &QComboBox::activated, combo, [combo, &store](int index) {
        if (auto w = OptimizationWindow::fromRawValue(combo->itemData(index).toString().toStdString()))
            if (*w != store.optimizationWindow())
                store.setOptimizationWindow(*w);
    });
    QObject::connect(&store, &SettingsStore::optimizationWindowChanged, combo,
                     [combo](OptimizationWindow w) { ui::selectData(combo, ui::qs(w.rawValue())); });
    return combo;
}

QComboBox* modelReleasePicker(SettingsStore& store) {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("modelReleasePicker"));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (ModelIdleRelease r : ModelIdleRelease::allCases())
        combo->addItem(Loc::lookup(r.titleKey()), ui::qs(r.rawValue()));
    ui::selectData(combo, ui::qs(store.modelIdleRelease().rawValue()));
    QObject::connect(combo, &QComboBox::activated, combo, [combo, &store](int index) {
        if (auto r = ModelIdleRelease::fromRawValue(combo->itemData(index).toString().toStdString()))
            if (*r != store.modelIdleRelease())
                store.setModelIdleRelease(*r);
    });
    QObject::connect(&store, &SettingsStore::modelIdleReleaseChanged, combo,
                     [combo](ModelIdleRelease r) { ui::selectData(combo, ui::qs(r.rawValue())); });
    return combo;
}

} // namespace

GeneralSettingsPane::GeneralSettingsPane(const WindowServices& services, QWidget* parent) : QWidget(parent) {
    SettingsStore& store = *services.settings;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);

    ui::addSettingRow(grid, Loc::lookup("Appearance"), appearancePicker(store),
                      Loc::lookup("Choose Light, Dark, or follow your system appearance."));
    ui::addSettingRow(grid, Loc::lookup("Interface Language"), interfaceLanguagePicker(),
                      Loc::lookup("Instant switch with zero download. Applies immediately to menus, "
                                  "settings, capsule, and AI prompts."));
    QWidget* speech = ui::hbox({ui::speechLanguagePicker(store, nullptr, services.voicePacks),
                                new SpeechPackBadge(store, services.voicePacks)},
                               10);
    if (services.voicePacks) {
        auto* column = new QWidget;
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(speech);
        v->addWidget(speechPackAction(store, *services.voicePacks), 0, Qt::AlignLeft);
        speech = column;
    }
    const QString speechHint =
        Loc::lookup("Follows your system language by default, or pick any language manually. "
                    "Downloads the offline voice pack on demand and switches to its isolated corpus.");
    QLabel* speechText = ui::addSettingRow(grid, Loc::lookup("Speech Language"), speech, speechHint);
    // A download that failed says why under the picker until the next one starts, and an
    // installed model that cannot be used says why for as long as that lasts. A download
    // the user cancelled is no failure.
    if (VoicePackManager* packs = services.voicePacks) {
        auto failure = std::make_shared<QString>();
        auto show = [speechText, speechHint, failure, packs, &store] {
            const auto status = packs->status(std::string(store.localeOption().id()));
            QString text = speechHint;
            if (status.state == VoicePackManager::State::unusable)
                text = Loc::fill(Loc::lookup("The installed speech model cannot be used: %@"),
                                 Loc::reverse(status.problem));
            else if (!failure->isEmpty() && status.state != VoicePackManager::State::downloading)
                text = Loc::fill(Loc::lookup("Download failed: %@"), Loc::reverse(*failure));
            speechText->setText(text);
            ui::setTextColor(speechText, text == speechHint
                                             ? ui::secondaryText(speechText->palette())
                                             : ui::color(ui::Tint::orange, speechText->palette()));
        };
        QObject::connect(packs, &VoicePackManager::installFinished, speechText,
                         [failure, show](const QString&, const QString& error, bool) {
                             *failure = error;
                             show();
                         });
        QObject::connect(packs, &VoicePackManager::changed, speechText, show);
        QObject::connect(&store, &SettingsStore::speechLocaleSettingChanged, speechText, show);
        show();
    }
    ui::addSettingRow(grid, Loc::lookup("Unload Speech Model"), modelReleasePicker(store),
                      Loc::lookup("Frees the memory of the speech model after this long without dictation. "
                                  "The next dictation loads it again without losing a word."));
    ui::addDividerRow(grid);

    m_shortcutRow = new ShortcutRecorderRow(store, services.recorderPlatform);
    m_shortcutRow->setDescriptionLabel(ui::addSettingRow(grid, Loc::lookup("Voice Shortcut"), m_shortcutRow,
                                                         m_shortcutRow->descriptionText()));
    // Only where Escape cannot be taken from other windows; elsewhere it cancels as is.
    if (needsCancelShortcut(services.recorderPlatform.keyboard)) {
        m_cancelRow = new CancelShortcutRow(store, services.recorderPlatform);
        m_cancelRow->setDescriptionLabel(ui::addSettingRow(grid, Loc::lookup("Cancel Shortcut"), m_cancelRow,
                                                           m_cancelRow->descriptionText()));
        m_cancelRow->setPeer(&m_shortcutRow->recorder());
        m_shortcutRow->setPeer(&m_cancelRow->recorder());
    }

    // Where Escape cannot cancel, the description names what does instead.
    const platform::KeyboardCapabilities keyboard = services.recorderPlatform.keyboard;
    auto handsFreeText = [&store, keyboard] {
        const std::optional<VoiceShortcut> cancel = store.cancelShortcut();
        return handsFreeDescription(shortcutUse(keyboard, cancel.has_value()),
                                    cancel ? cancel->displayName() : QString());
    };
    QLabel* handsFree =
        ui::addSettingRow(grid, Loc::lookup("Hands-Free Mode"),
                          boundSwitch(store, "handsFreeSwitch", &SettingsStore::enableDoubleTapHandsFree,
                                      &SettingsStore::setEnableDoubleTapHandsFree,
                                      &SettingsStore::enableDoubleTapHandsFreeChanged),
                          handsFreeText());
    handsFree->setObjectName(QStringLiteral("handsFreeDescription"));
    QObject::connect(&store, &SettingsStore::cancelShortcutChanged, handsFree,
                     [handsFree, handsFreeText] { handsFree->setText(handsFreeText()); });
    ui::addSettingRow(
        grid, Loc::lookup("Speech Cleaning"),
        boundSwitch(store, "speechCleaningSwitch", &SettingsStore::enableSpeechCleaning,
                    &SettingsStore::setEnableSpeechCleaning, &SettingsStore::enableSpeechCleaningChanged),
        Loc::lookup("Apply negative filler cleanup and positive term corrections in real time."));
    ui::addSettingRow(grid, Loc::lookup("AI Sampling Scope"), samplingScopePicker(store),
                      Loc::lookup("Controls how much recent raw speech log is suggested to your AI agent."));
    ui::addSettingRow(
        grid, Loc::lookup("Auto-Paste on Release"),
        boundSwitch(store, "autoPasteSwitch", &SettingsStore::autoPaste, &SettingsStore::setAutoPaste,
                    &SettingsStore::autoPasteChanged),
        Loc::lookup("Automatically inserts text into the active app while preserving your original "
                    "clipboard."));
    ui::addSettingRow(
        grid, Loc::lookup("Space Between Dictations"),
        boundSwitch(store, "spaceBetweenDictationsSwitch", &SettingsStore::spaceBetweenDictations,
                    &SettingsStore::setSpaceBetweenDictations, &SettingsStore::spaceBetweenDictationsChanged),
        Loc::lookup("Puts a space before a dictation that continues the previous one in the same "
                    "window, within a minute and with nothing typed in between."));
    ui::addSettingRow(grid, Loc::lookup("Recording Indicator"),
                      boundSwitch(store, "indicatorSwitch", &SettingsStore::showOverlayHUD,
                                  &SettingsStore::setShowOverlayHUD, &SettingsStore::showOverlayHUDChanged),
                      Loc::lookup("Shows a minimal glass indicator near the bottom of the screen only while "
                                  "speaking or transcribing."));

    // Writing the autostart entry can fail (a read-only configuration folder): the
    // switch then goes back and the row says why instead of pretending it worked.
    auto* login = new ui::Switch;
    login->setObjectName(QStringLiteral("startAtLoginSwitch"));
    login->setChecked(store.startAtLogin());
    const QString loginHint = Loc::lookup("Opens Pellucast automatically when you log in to your desktop.");
    QLabel* loginText = ui::addSettingRow(grid, Loc::lookup("Start at Login"), login, loginHint);
    auto showHint = [loginText, loginHint] {
        loginText->setText(loginHint);
        ui::setTextColor(loginText, ui::secondaryText(loginText->palette()));
    };
    QObject::connect(login, &ui::Switch::toggled, login, [&store, login, loginText, showHint](bool on) {
        if (store.startAtLogin() == on)
            return;
        QString error;
        if (store.setStartAtLogin(on, &error)) {
            showHint();
            return;
        }
        {
            const QSignalBlocker block(login);
            login->setChecked(!on);
        }
        loginText->setText(Loc::fill(Loc::lookup("Could not change the autostart entry: %@"), error));
        ui::setTextColor(loginText, ui::color(ui::Tint::orange, loginText->palette()));
    });
    QObject::connect(&store, &SettingsStore::startAtLoginChanged, login, [login, showHint](bool on) {
        const QSignalBlocker block(login);
        login->setChecked(on);
        showHint();
    });
    grid->setRowStretch(grid->rowCount(), 1);
}

} // namespace pellucast
