#include "windows/VoicePackOffer.h"

#include "settings/Loc.h"
#include "windows/UiKit.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace pellucast {

QString voicePackStateText(const VoicePackManager::Status& status) {
    switch (status.state) {
    case VoicePackManager::State::ready:
        return Loc::lookup("Offline Ready");
    case VoicePackManager::State::downloadPending:
        return Loc::lookup("Download Pending");
    case VoicePackManager::State::downloading:
        return Loc::fill(Loc::lookup("Downloading %@ %%"),
                         QString::number(static_cast<int>(std::floor(status.progress * 100))));
    case VoicePackManager::State::unusable:
        return Loc::lookup("Installed, Not Usable");
    case VoicePackManager::State::unavailable:
        break;
    }
    return Loc::lookup("Not Supported");
}

QDialog* offerVoicePack(VoicePackManager& packs, const std::string& locale, QWidget* parent) {
    const auto* pack = packs.packFor(locale);
    if (!pack || packs.status(locale).state != VoicePackManager::State::downloadPending)
        return nullptr;
    const auto option = SpeechLocaleOption::fromRawValue(locale);
    const QString language = option ? ui::qs(option->displayName()) : ui::qs(locale);

    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("voicePackOffer"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Loc::lookup("Download Voice Pack"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(12);

    // Without the runtime that loads it, the pack would be a large download of no use.
    if (const QString missing = packs.runtimeProblem(); !missing.isEmpty()) {
        auto* text =
            new QLabel(Loc::fill(Loc::lookup("%@ needs the voice pack “%@”, but no voice pack can be used on "
                                             "this computer yet: %@"),
                                 language, ui::qs(pack->name), Loc::reverse(missing)));
        text->setObjectName(QStringLiteral("voicePackRuntimeProblem"));
        text->setWordWrap(true);
        text->setMinimumWidth(360);
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox;
        buttons->addButton(Loc::lookup("Close"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog->open();
        return dialog;
    }

    auto* text = new QLabel(Loc::fill(
        Loc::lookup("%@ needs the voice pack “%@” (%@ to download). Speech is then "
                    "recognised offline on this computer."),
        language, ui::qs(pack->name), ui::qs(platform::voicepacks::formatSize(pack->downloadSize()))));
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(text);

    const QString link = QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(ui::qs(pack->license.url).toHtmlEscaped(), ui::qs(pack->license.name).toHtmlEscaped());
    auto* license = new QLabel(Loc::fill(Loc::lookup("Licence: %@"), link));
    license->setObjectName(QStringLiteral("voicePackLicense"));
    license->setTextFormat(Qt::RichText);
    license->setOpenExternalLinks(true);
    license->setWordWrap(true);
    layout->addWidget(license);

    auto* buttons = new QDialogButtonBox;
    QPushButton* download = buttons->addButton(Loc::lookup("Download"), QDialogButtonBox::AcceptRole);
    download->setObjectName(QStringLiteral("voicePackDownload"));
    buttons->addButton(Loc::lookup("Not Now"), QDialogButtonBox::RejectRole);
    QCheckBox* accept = nullptr;
    if (pack->license.mustAccept) {
        accept = new QCheckBox(Loc::lookup("I have read and accept the licence"));
        accept->setObjectName(QStringLiteral("voicePackAccept"));
        layout->addWidget(accept);
        download->setEnabled(false);
        QObject::connect(accept, &QCheckBox::toggled, download, &QPushButton::setEnabled);
    }
    layout->addWidget(buttons);
    download->setDefault(true);

    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, &packs, locale, accept] {
        packs.startInstall(locale, accept && accept->isChecked());
        dialog->accept();
    });
    dialog->open();
    return dialog;
}

} // namespace pellucast
