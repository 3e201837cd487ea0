#pragma once

// Shared fixture of the settings tests: a headless Qt application for the whole run,
// and per test a private config folder, resource folder and preferred-language list.

#include "settings/PreferredLanguages.h"
#include "settings/SpeechLocaleOption.h"
#include "settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

namespace pellucast {

// Readable values in test failures.
inline void PrintTo(SpeechLanguageProfile p, std::ostream* os) {
    *os << p.rawValue();
}
inline void PrintTo(SpeechLocaleOption o, std::ostream* os) {
    *os << o.id();
}

} // namespace pellucast

namespace pellucast::test {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Every test starts with empty settings on its own file, no translations unless it
/// writes some, and the preferred languages it sets.
class IsolatedSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        setenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", m_dir.filePath("data").toLocal8Bit().constData(), 1);
        setenv("PELLUCAST_RESOURCE_DIR", m_dir.filePath("resources").toLocal8Bit().constData(), 1);
        UserDefaults::standard().open(UserDefaults::defaultPath());
        setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
    }
    void TearDown() override {
        setPreferredLanguagesOverride(std::nullopt);
        unsetenv("PELLUCAST_RESOURCE_DIR");
    }

    QString settingsPath() const { return UserDefaults::defaultPath(); }
    QString langPath(const QString& code) const { return m_dir.filePath("resources/lang/" + code + ".json"); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace pellucast::test
