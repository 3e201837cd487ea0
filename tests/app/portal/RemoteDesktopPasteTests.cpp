// A dictation through a remote-desktop session that refused, ended or was never
// approved: nothing may be reported as copied, and the session is asked for again.
// Also what the first paste saves of a clipboard owned before the session began.

#include "dictation/PasteInjector.h"
#include "platform/portal/RemoteDesktopPaste.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

namespace pellucast::portal {
namespace {

// A session as the desktop left it: active or not, with or without a clipboard, and a
// clipboard whose content is served from `content` (mutter answers an unknown format
// with no bytes).
class ScriptedChannel final : public RemoteDesktopChannel {
  public:
    bool active = false;
    bool clipboard = false;
    bool refuseSelection = false;
    int asked = 0;
    std::map<QString, QByteArray> content;
    std::vector<QString> readFormats;

    bool isActive() const override { return active; }
    bool notifyKeysym(std::uint32_t, bool) override { return active; }
    bool isFresh() const override { return false; }
    void markUsed() override {}
    bool clipboardEnabled() const override { return active && clipboard; }
    bool setSelection(const QStringList&) override { return clipboardEnabled() && !refuseSelection; }
    int selectionWrite(std::uint32_t) override { return -1; }
    void selectionWriteDone(std::uint32_t, bool) override {}
    int selectionRead(const QString& mimeType) override {
        readFormats.push_back(mimeType);
        int fds[2];
        if (!clipboardEnabled() || ::pipe(fds) != 0)
            return -1;
        const QByteArray bytes = content.count(mimeType) ? content[mimeType] : QByteArray();
        EXPECT_EQ(::write(fds[1], bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fds[1]);
        return fds[0];
    }
    platform::Message problem() const override { return {}; }
    void askAgain() override { ++asked; }
};

TEST(RemoteDesktopPaste, ARefusedSessionCopiesNothingAndIsAskedAgain) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    const struct {
        const char* name;
        bool active, clipboard, refuseSelection;
        PasteOutcome outcome;
    } cases[] = {
        {"refused, ended or not yet approved", false, false, false, PasteOutcome::notCopied},
        {"active without the portal's clipboard", true, false, false, PasteOutcome::notCopied},
        {"SetSelection answered with an error", true, true, true, PasteOutcome::notCopied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = std::make_shared<ScriptedChannel>();
        channel->active = c.active;
        channel->clipboard = c.clipboard;
        channel->refuseSelection = c.refuseSelection;
        PasteInjector::configure(std::make_unique<RemoteDesktopClipboard>(channel),
                                 std::make_unique<RemoteDesktopClipboard>(channel),
                                 std::make_unique<RemoteDesktopKeyInjector>(channel),
                                 std::chrono::milliseconds(50));
        std::optional<PasteOutcome> outcome;
        PasteInjector::insert(QStringLiteral("dictated"), true, [&](PasteOutcome o) { outcome = o; });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_TRUE(PasteInjector::idle());
        // Asked again by this dictation, where the session is what failed.
        EXPECT_EQ(channel->asked > 0, !c.active || !c.clipboard);
    }
}

// The portal does not announce a clipboard owned before its session began: the formats
// come from the X11 side, where mutter mirrors the owner (its selection protocol's own
// names left out), and every one of them is saved.
TEST(RemoteDesktopPaste, TheFirstReadSavesEveryFormatTheOwnerOffers) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    auto channel = std::make_shared<ScriptedChannel>();
    channel->active = channel->clipboard = true;
    channel->content = {{"text/plain;charset=utf-8", "old"},
                        {"application/x-app-private", QByteArray("\x01\x02", 2)}};
    RemoteDesktopClipboard clipboard(channel, [] {
        return std::optional<QStringList>(QStringList{
            "TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "application/x-app-private"});
    });
    const platform::ClipboardEntries expected{{"text/plain;charset=utf-8", "old"},
                                              {"application/x-app-private", QByteArray("\x01\x02", 2)}};
    EXPECT_EQ(clipboard.read(), expected);

    // Without an X11 side the common formats are tried, and the ones nobody offers dropped.
    RemoteDesktopClipboard guessing(channel, [] { return std::optional<QStringList>(); });
    EXPECT_EQ(guessing.read(), (platform::ClipboardEntries{{"text/plain;charset=utf-8", "old"}}));
}

} // namespace
} // namespace pellucast::portal
