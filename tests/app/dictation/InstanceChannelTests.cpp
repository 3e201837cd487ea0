// Single instance and remote control over the local socket, with a private runtime folder.
#include "QtTestSupport.h"
#include "desktop/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace pellucast {
namespace {

struct Channel : ::testing::Test {
    void SetUp() override {
        test::app();
        ASSERT_TRUE(dir.isValid());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    }
    QTemporaryDir dir;

    // The client blocks, so it runs beside the event loop that serves it.
    std::optional<QString> sendWhilePumping(const QString& command, QString* error = nullptr) {
        auto reply =
            std::async(std::launch::async, [&] { return InstanceChannel::send(command, 5000, error); });
        EXPECT_TRUE(test::pumpUntil(
            [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reply.get();
    }
};

TEST_F(Channel, OneHolderAndCommandsReachIt) {
    InstanceChannel first;
    QString error;
    ASSERT_TRUE(first.acquire(&error)) << error.toStdString();
    InstanceChannel second;
    EXPECT_FALSE(second.acquire(&error));
    EXPECT_TRUE(error.isEmpty()); // taken, not broken

    QStringList received;
    ASSERT_TRUE(first.listen(
        [&](const QString& command) -> InstanceChannel::Answer {
            received << command;
            if (command == QStringLiteral("toggle"))
                return {true, QStringLiteral("dictation\nstarted")};
            if (command == QStringLiteral("activate"))
                return {};
            return {false, QStringLiteral("unknown command")};
        },
        &error));
    EXPECT_EQ(sendWhilePumping(QStringLiteral("toggle")), QStringLiteral("ok: dictation started"));
    EXPECT_EQ(sendWhilePumping(QStringLiteral("activate")), QStringLiteral("ok"));
    EXPECT_EQ(sendWhilePumping(QStringLiteral("jump")), QStringLiteral("error: unknown command"));
    EXPECT_EQ(received, (QStringList{QStringLiteral("toggle"), QStringLiteral("activate"), QStringLiteral("jump")}));
}

TEST(ChannelAnswer, ParsesBothFormsAndRejectsAnythingElse) {
    using Answer = InstanceChannel::Answer;
    const std::pair<const char*, Answer> rows[] = {
        {"ok", {true, {}}},
        {"ok: dictation started", {true, QStringLiteral("dictation started")}},
        {"error: no dictation is running", {false, QStringLiteral("no dictation is running")}},
        {"okay", {false, QStringLiteral("unexpected answer 'okay'")}},
        {"", {false, QStringLiteral("unexpected answer ''")}},
    };
    for (const auto& [line, expected] : rows)
        EXPECT_EQ(InstanceChannel::parseAnswer(QString::fromUtf8(line)), expected) << line;
}

TEST_F(Channel, NobodyListening) {
    QString error;
    EXPECT_FALSE(InstanceChannel::send(QStringLiteral("toggle"), 1000, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Channel, ALeftOverSocketFileIsReplaced) {
    QFile stale(InstanceChannel::socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a crashed instance's socket
    stale.close();
    InstanceChannel channel;
    QString error;
    ASSERT_TRUE(channel.acquire(&error));
    ASSERT_TRUE(channel.listen([](const QString&) { return InstanceChannel::Answer{}; }, &error))
        << error.toStdString();
    EXPECT_EQ(sendWhilePumping(QStringLiteral("begin")), QStringLiteral("ok"));
}

} // namespace
} // namespace pellucast
