#pragma once

// A remote-desktop session that can type keys and, where the desktop allows, own the
// clipboard: the RemoteDesktop portal (with its Clipboard portal), or mutter's own
// org.gnome.Mutter.RemoteDesktop that the GNOME portal drives underneath. The paste
// injector and the clipboard sit on one long-lived channel.
//
// Thread contract: the main thread only. Every D-Bus call is bounded (a desktop that
// does not answer makes the call fail, never hang).

#include "platform/DesktopIntegration.h"

#include <QDBusPendingCall>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellucast::portal {

/// Waits for every call's answer; true when all were replies.
inline bool allAnswered(std::vector<QDBusPendingCall>& calls) {
    bool ok = true;
    for (QDBusPendingCall& call : calls) {
        call.waitForFinished();
        ok = !call.isError() && ok;
    }
    return ok;
}

class RemoteDesktopChannel : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    /// Keys can be sent now.
    virtual bool isActive() const = 0;
    /// Sends one key press or release by keysym (the desktop maps it to its layout).
    virtual bool notifyKeysym(std::uint32_t keysym, bool pressed) = 0;
    /// Sends presses and releases in order, every one (a release also after a failed
    /// press); false when any failed. The D-Bus channels put them all on their way before
    /// awaiting an answer, so that the desktop handles them together: one by one, slow
    /// answers held Ctrl+V down past mutter's key repeat, and the text was pasted twice.
    virtual bool notifyKeysyms(const std::vector<std::pair<std::uint32_t, bool>>& keys) {
        bool ok = true;
        for (const auto& [keysym, pressed] : keys)
            ok = notifyKeysym(keysym, pressed) && ok;
        return ok;
    }
    /// True until the session's first key: mutter loses that one.
    virtual bool isFresh() const = 0;
    virtual void markUsed() = 0;

    /// The session may take and read the clipboard.
    virtual bool clipboardEnabled() const = 0;
    virtual bool setSelection(const QStringList& mimeTypes) = 0;
    /// The pipe to write the content of a transfer into (owned by the caller); -1 on failure.
    virtual int selectionWrite(std::uint32_t serial) = 0;
    virtual void selectionWriteDone(std::uint32_t serial, bool success) = 0;
    /// The pipe to read the clipboard's content in `mimeType` from (owned by the caller); -1 on failure.
    virtual int selectionRead(const QString& mimeType) = 0;

    /// Why the channel is not active (an interface text), empty while it works or starts.
    virtual platform::Message problem() const = 0;
    /// A dictation needs the channel: a refused or ended session asks the desktop again
    /// (its dialog comes back); one that works or waits for the user is left alone.
    virtual void askAgain() {}

  signals:
    /// Another program (or we) took the clipboard; `mimeTypes` are what it offers.
    void selectionOwnerChanged(const QStringList& mimeTypes, bool sessionIsOwner);
    /// A program wants our clipboard content in `mimeType`.
    void selectionTransfer(const QString& mimeType, std::uint32_t serial);
    /// The session became active or stopped, or its problem() changed.
    void activeChanged(bool active);
};

/// The RemoteDesktop portal's session, started at once (the user approves it once; the
/// restore token lives in the settings where the portal can keep approvals).
/// `tokenStore` reads and writes that token.
struct RestoreTokenStore {
    std::function<std::string()> load;
    std::function<void(const std::string&)> save;
};
std::unique_ptr<RemoteDesktopChannel> makePortalRemoteDesktop(RestoreTokenStore tokens);

/// mutter's remote-desktop session on the session bus, started at once. It asks nobody:
/// only for tests and for desktops where the user chose it explicitly.
std::unique_ptr<RemoteDesktopChannel> makeMutterRemoteDesktop();

} // namespace pellucast::portal
