#include "settings/Loc.h"

#include "settings/PreferredLanguages.h"
#include "settings/ResourcePaths.h"
#include "settings/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <shared_mutex>

namespace pellucast {

namespace {

const QString kAuto = QStringLiteral("auto");
const QString kPlaceholder = QStringLiteral("%@");

struct ReversePattern {
    QRegularExpression re;
    QString templ;
    qsizetype literalLength; // longer literal text first: the more specific key wins
};

struct State {
    std::shared_mutex mutex;
    QString code = QStringLiteral("en");
    QHash<QString, QString> table;
    std::vector<ReversePattern> patterns;
};

State& state() {
    static State s;
    return s;
}

bool isLanguageCode(const QString& s) {
    const auto& langs = Loc::languages();
    return std::any_of(langs.begin(), langs.end(), [&](const Loc::Lang& l) { return l.code == s; });
}

// Reads a translation file; none when it is unreadable, not JSON or not an object of strings.
std::optional<QHash<QString, QString>> readTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    QHash<QString, QString> table;
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

std::vector<ReversePattern> buildPatterns(const QHash<QString, QString>& table) {
    std::vector<ReversePattern> patterns;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!it.key().contains(kPlaceholder))
            continue;
        QStringList pieces = it.key().split(kPlaceholder);
        qsizetype literal = 0;
        for (QString& piece : pieces) {
            literal += piece.size();
            piece = QRegularExpression::escape(piece);
        }
        QRegularExpression re(QLatin1Char('^') + pieces.join(QStringLiteral("(.+?)")) + QLatin1Char('$'),
                              QRegularExpression::DotMatchesEverythingOption);
        if (!re.isValid())
            continue;
        re.optimize();
        patterns.push_back({std::move(re), it.value(), literal});
    }
    std::sort(patterns.begin(), patterns.end(), [](const ReversePattern& a, const ReversePattern& b) {
        if (a.literalLength != b.literalLength)
            return a.literalLength > b.literalLength;
        return a.re.pattern() < b.re.pattern();
    });
    return patterns;
}

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

const std::vector<Loc::Lang>& Loc::languages() {
    static const std::vector<Lang> kLanguages = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
        {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt-BR"), QStringLiteral("Português (Brasil)")},
    };
    return kLanguages;
}

QString Loc::code() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return s.code;
}

QString Loc::resolve(const QString& setting) {
    return resolve(setting, preferredLanguages());
}

QString Loc::resolve(const QString& setting, const QStringList& preferred) {
    if (isLanguageCode(setting))
        return setting;
    for (const QString& entry : preferred) {
        if (entry.startsWith(QStringLiteral("zh"))) {
            const bool traditional =
                entry.contains(QStringLiteral("Hant")) || entry.contains(QStringLiteral("-TW")) ||
                entry.contains(QStringLiteral("-HK")) || entry.contains(QStringLiteral("-MO"));
            return traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
        }
        if (entry.startsWith(QStringLiteral("pt")))
            return QStringLiteral("pt-BR");
        const QString base = entry.section(QLatin1Char('-'), 0, 0);
        if (isLanguageCode(base))
            return base;
    }
    return QStringLiteral("en");
}

QString Loc::storedSetting() {
    return UserDefaults::standard().string(kSettingKey).value_or(kAuto);
}

QString Loc::translationFilePath(const QString& code) {
    const QString dir = resourceDirectory();
    if (dir.isEmpty())
        return {};
    const QString path = dir + QStringLiteral("/lang/") + code + QStringLiteral(".json");
    return QFileInfo(path).isFile() ? path : QString();
}

void Loc::load() {
    const QString code = resolve(storedSetting());
    QHash<QString, QString> table;
    std::vector<ReversePattern> patterns;
    if (code != QStringLiteral("en")) {
        const QString path = translationFilePath(code);
        if (!path.isEmpty()) {
            if (auto read = readTable(path)) {
                table = std::move(*read);
                patterns = buildPatterns(table);
            }
        }
    }
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.code = code;
    s.table = std::move(table);
    s.patterns = std::move(patterns);
}

void Loc::choose(const QString& setting) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(kSettingKey, setting);
    if (setting == kAuto)
        defaults.remove(kPreferredLanguagesKey);
    else
        defaults.setStringList(kPreferredLanguagesKey, {setting});
    load();
    LocState::shared().bumpRevision();
    emit LocState::shared().languageChanged();
}

void Loc::refreshIfAuto() {
    const std::optional<QString> stored = UserDefaults::standard().string(kSettingKey);
    if (stored && *stored != kAuto)
        return;
    followStoredSetting();
}

void Loc::followStoredSetting() {
    const QString before = code();
    load();
    if (code() == before)
        return;
    LocState::shared().bumpRevision();
    emit LocState::shared().languageChanged();
}

QString Loc::lookup(const QString& key) {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return s.table.value(key, key);
}

QString Loc::fill(const QString& templ, const QStringList& args) {
    QString out;
    out.reserve(templ.size() + 16);
    qsizetype next = 0;
    qsizetype from = 0;
    for (qsizetype at = templ.indexOf(kPlaceholder); at >= 0; at = templ.indexOf(kPlaceholder, from)) {
        out += QStringView(templ).mid(from, at - from);
        if (next < args.size())
            out += args[next];
        ++next;
        from = at + kPlaceholder.size();
    }
    out += QStringView(templ).mid(from);
    out.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return out;
}

QString Loc::reverse(const QString& text) {
    State& s = state();
    std::shared_lock lock(s.mutex);
    if (s.code == QStringLiteral("en"))
        return text;
    if (auto it = s.table.constFind(text); it != s.table.constEnd())
        return *it;
    // Warnings of both rule files come joined with a full-width semicolon in any
    // combination (one too large, the other not JSON): each part on its own, before a
    // pattern takes the whole.
    const QChar joint(0xFF1B);
    if (text.contains(joint)) {
        lock.unlock();
        QStringList parts = text.split(joint);
        for (QString& part : parts)
            part = reverse(part);
        return parts.join(joint);
    }
    for (const ReversePattern& p : s.patterns) {
        const QRegularExpressionMatch m = p.re.match(text);
        if (!m.hasMatch())
            continue;
        QStringList groups;
        for (int i = 1; i <= p.re.captureCount(); ++i)
            groups << m.captured(i); // a group that took no part gives ""
        return fill(p.templ, groups);
    }
    return text;
}

LocState& LocState::shared() {
    static LocState* instance = [] {
        auto* object = new LocState; // lives for the whole process
        if (const QCoreApplication* app = QCoreApplication::instance();
            app && object->thread() != app->thread())
            object->moveToThread(app->thread());
        return object;
    }();
    return *instance;
}

void LocState::bumpRevision() {
    if (onMainThread()) {
        emit revisionChanged(++m_revision);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { emit revisionChanged(++m_revision); }, Qt::QueuedConnection);
}

} // namespace pellucast
