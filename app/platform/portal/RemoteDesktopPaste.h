#pragma once

// Pasting through a remote-desktop session: the paste keystroke as keysyms (led by a
// Shift tap in a fresh session, whose first key mutter drops), and the clipboard owned
// and read through the session where the desktop has no data-control. Both share one
// long-lived channel.
//
// Thread contract: the main thread only. The clipboard answers transfers from the event
// loop; reads wait for the owner at most `kReadTimeout`.

#include "platform/Clipboard.h"
#include "platform/DisplayClient.h"
#include "platform/KeyInjector.h"
#include "platform/portal/RemoteDesktopChannel.h"

#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pellucast::portal {

class RemoteDesktopKeyInjector final : public platform::KeyInjector {
  public:
    explicit RemoteDesktopKeyInjector(std::shared_ptr<RemoteDesktopChannel> channel);
    bool available() override;
    /// Ctrl+V: these desktops do not tell which window has the focus.
    std::optional<platform::PasteKeystroke> keystrokeForFocus() override;
    /// Never known: a remote-desktop session does not say who has the focus.
    std::optional<platform::DisplayClient> focusedClient() override;
    bool postPaste(platform::PasteKeystroke keystroke) override;
    /// How long a session's first paste waits between its leading tap and the chord.
    static constexpr std::chrono::milliseconds kFreshKeyboardSettle{150};

  private:
    std::shared_ptr<RemoteDesktopChannel> m_channel;
};

class RemoteDesktopClipboard final : public QObject, public platform::Clipboard {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kReadTimeout{1000};
    /// How long a write waits for the desktop to confirm the new owner.
    static constexpr std::chrono::milliseconds kEchoTimeout{300};
    /// Reads of the text count as done once none followed for this long.
    static constexpr std::chrono::milliseconds kReadsSettled{300};

    /// The formats of the clipboard as another display lists them (XWayland's, which
    /// mutter keeps in step), none where it cannot tell.
    using FormatLister = std::function<std::optional<QStringList>()>;

    /// `listFormats` names what a clipboard owned before the session offers: the portal
    /// never announces it, and only the formats asked for by name can be saved.
    explicit RemoteDesktopClipboard(std::shared_ptr<RemoteDesktopChannel> channel,
                                    FormatLister listFormats = {});
    ~RemoteDesktopClipboard() override;

    platform::ClipboardEntries read() override;
    bool write(const platform::ClipboardEntries& entries,
               std::function<void(const platform::ClipboardFetch&)> onTextFetched = {}) override;
    std::uint64_t changeCount() const override { return m_changeCount; }

  signals:
    void ownershipConfirmed();

  private:
    void onOwnerChanged(const QStringList& mimeTypes, bool sessionIsOwner);
    void onTransfer(const QString& mimeType, std::uint32_t serial);
    void reportFetched();

    std::shared_ptr<RemoteDesktopChannel> m_channel;
    FormatLister m_listFormats;
    QStringList m_offered;
    bool m_offeredKnown = false;
    bool m_awaitingEcho = false;
    platform::ClipboardEntries m_owned;
    std::function<void(const platform::ClipboardFetch&)> m_onTextFetched;
    std::chrono::steady_clock::time_point m_lastFetchAt;
    bool m_inWrite = false;
    bool m_textFetched = false;
    QTimer m_quiet;
    std::uint64_t m_changeCount = 0;
};

} // namespace pellucast::portal
