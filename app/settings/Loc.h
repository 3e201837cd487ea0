#pragma once

// Interface localisation. Every visible text is written in English in the code and
// passed through `Loc::lookup` at display time; texts with "%@" placeholders are shown
// as `Loc::fill(Loc::lookup(key), args...)`. The English keys are listed in
// LocCatalogue.cpp; the translations live in <resources>/lang/<code>.json.
//
// Thread contract: `lookup`, `fill`, `reverse` and `code` may be called from any thread
// (the table is guarded); `load`, `choose` and `refreshIfAuto` belong to the main
// thread, and the revision change they cause always happens there.
// Failures are silent by design: a missing or malformed translation file leaves the
// table empty and the interface in English.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {

class Loc {
  public:
    struct Lang {
        QString code;
        QString name; ///< the language's own name, shown in the picker
        friend bool operator==(const Lang&, const Lang&) = default;
    };

    /// "pl.uiLanguage": "auto" or one of the codes of `languages()`.
    static inline const QString kSettingKey = QStringLiteral("pl.uiLanguage");
    /// The chosen code as a one-element list, absent for "auto"; the application's
    /// preferred languages for Qt's own texts.
    static inline const QString kPreferredLanguagesKey = QStringLiteral("pl.preferredLanguages");

    /// The ten interface languages in picker order, English first.
    static const std::vector<Lang>& languages();
    /// The resolved interface language; "en" until the first `load()`.
    static QString code();

    /// A setting that is one of the ten codes gives itself; anything else resolves
    /// from the preferred languages, in order, and finally "en".
    static QString resolve(const QString& setting);
    static QString resolve(const QString& setting, const QStringList& preferred);

    /// The stored setting, or "auto" when none is stored.
    static QString storedSetting();
    /// Reads the setting, resolves it and reloads the translation table.
    static void load();
    /// The language picker's action: stores `setting` ("auto" or a code), loads it,
    /// bumps `LocState::revision` and emits `LocState::languageChanged`, always.
    static void choose(const QString& setting);
    /// When the setting follows the system: reloads, and announces a change only when
    /// the resolved code changed.
    static void refreshIfAuto();
    /// After the stored setting may have been changed by another program: reloads, and
    /// announces a change only when the resolved code changed. Writes nothing.
    static void followStoredSetting();

    /// The translation of `key`, or `key` itself.
    static QString lookup(const QString& key);
    static QString lookup(const char* utf8Key) { return lookup(QString::fromUtf8(utf8Key)); }

    /// Puts the k-th argument in place of the k-th "%@" (missing arguments drop their
    /// placeholder, extra ones are ignored), then turns every "%%" into "%".
    static QString fill(const QString& templ, const QStringList& args);
    template <typename... Args>
    requires(sizeof...(Args) > 0 &&
             !(sizeof...(Args) == 1 && (std::same_as<Args, QStringList> && ...))) static QString
        fill(const QString& templ, const Args&... args) {
        return fill(templ, QStringList{argument(args)...});
    }

    /// Translates an English text whose "%@" were already filled (for example a
    /// warning of the corpus store); unchanged when nothing matches.
    static QString reverse(const QString& text);

    /// The translation file of `code` in the resource folder, or empty when missing.
    static QString translationFilePath(const QString& code);

    /// The default textual form of a fill argument.
    static QString argument(const QString& s) { return s; }
    static QString argument(const char* s) { return QString::fromUtf8(s); }
    static QString argument(std::string_view s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }
    static QString argument(const std::string& s) { return QString::fromStdString(s); }
    static QString argument(const QVariant& v) { return v.toString(); }
    template <std::integral T>
    requires(!std::same_as<T, bool>) static QString argument(T n) { return QString::number(n); }
    static QString argument(double d) { return QString::number(d); }
    static QString argument(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
};

/// The observable side of the localisation: views watch `revision` and re-render.
class LocState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

  public:
    /// Lives on the application's main thread.
    static LocState& shared();
    int revision() const { return m_revision; }

  signals:
    void revisionChanged(int revision);
    /// "PellucastLanguageChanged": the interface language was chosen or changed.
    void languageChanged();

  private:
    friend class Loc;
    LocState() = default;
    void bumpRevision();
    int m_revision = 0;
};

} // namespace pellucast
