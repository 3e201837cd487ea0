// Single instance and remote control over the local socket, with a private runtime folder.
#include "QtTestSupport.h"
#include "dictation/InstanceChannel.h"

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
        [&](const QString& command) {
            received << command;
            return command == QStringLiteral("toggle") ? QString() : QStringLiteral("unknown command");
        },
        &error));
    EXPECT_EQ(sendWhilePumping(QStringLiteral("toggle")), QStringLiteral("ok"));
    EXPECT_EQ(sendWhilePumping(QStringLiteral("jump")), QStringLiteral("error: unknown command"));
    EXPECT_EQ(received, (QStringList{QStringLiteral("toggle"), QStringLiteral("jump")}));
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
    ASSERT_TRUE(channel.listen([](const QString&) { return QString(); }, &error)) << error.toStdString();
    EXPECT_EQ(sendWhilePumping(QStringLiteral("begin")), QStringLiteral("ok"));
}

} // namespace
} // namespace pellucast
