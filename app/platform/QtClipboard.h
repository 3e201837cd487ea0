#pragma once

// The X11 CLIPBOARD selection through QClipboard. Reading keeps every format the owner
// offers except the selection protocol's own targets (TARGETS, MULTIPLE, TIMESTAMP,
// SAVE_TARGETS) and, of the image formats Qt derives by conversion, only image/png.
// An owner that does not answer within the read timeout reads as an empty clipboard.
//
// Threads: the main thread only; needs a QGuiApplication on the xcb platform.

#include "platform/Clipboard.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace pellucast::platform {

namespace x11 {
class SelectionOwner;
}

class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT

  public:
    explicit QtClipboard(std::chrono::milliseconds ownerTimeout = std::chrono::milliseconds(500),
                         QObject* parent = nullptr);
    ~QtClipboard() override;

    ClipboardEntries read() override;
    void write(const ClipboardEntries& entries, std::function<void()> onTextFetched = {}) override;
    std::uint64_t changeCount() const override { return m_changeCount; }

    /// Whether a format Qt lists for the clipboard is saved by read().
    static bool isSavedFormat(const QString& format);

  private:
    /// Lets Qt handle a pending owner change; gives the owner the server knows (0: none).
    unsigned long catchUp();

    std::unique_ptr<x11::SelectionOwner> m_owner;
    std::chrono::milliseconds m_ownerTimeout;
    unsigned long m_ownWindow = 0; // the window Qt claims the clipboard with, once known
    std::uint64_t m_changeCount = 0;
};

} // namespace pellucast::platform
