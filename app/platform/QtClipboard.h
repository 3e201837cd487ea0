#pragma once

// An X11 selection, CLIPBOARD or PRIMARY: written through QClipboard, which serves it
// to other programs, and read straight from its owner (x11::X11Selection). Reading
// keeps every format the owner offers except the selection protocol's own targets
// (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS), handles to server images (PIXMAP,
// BITMAP) and, of image formats, all but image/png; the text comes back as Qt's
// "text/plain" in UTF-8, everything else byte for byte under its own name. An owner
// that does not list its formats within `ownerTimeout` reads as an empty clipboard;
// one that lists them gets up to five seconds for each step of sending them. A fetch of
// a written text is reported with the client whose window asked for it.
//
// Threads: the main thread only; needs a QGuiApplication on the xcb platform.

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace pellucast::platform {

namespace x11 {
class X11Selection;
}

class QtClipboard final : public QObject, public Clipboard, private QAbstractNativeEventFilter {
    Q_OBJECT

  public:
    explicit QtClipboard(QClipboard::Mode mode = QClipboard::Clipboard,
                         std::chrono::milliseconds ownerTimeout = std::chrono::milliseconds(500),
                         QObject* parent = nullptr);
    ~QtClipboard() override;

    ClipboardEntries read() override;
    bool write(const ClipboardEntries& entries,
               std::function<void(const ClipboardFetch&)> onTextFetched = {}) override;
    std::uint64_t changeCount() const override { return m_changeCount; }

    /// Whether a format of the clipboard (a Qt format or a target's name) is saved by read().
    static bool isSavedFormat(const QString& format);

    /// Of the targets an owner offers, in its order, the ones read() asks for: the saved
    /// formats, and of the text targets only the one Qt itself prefers.
    static std::vector<std::string> targetsToSave(const std::vector<std::string>& offered);

    /// The saved formats made of what the owner gave for `targets` (as chosen by
    /// targetsToSave), in their order; a target it did not give is left out.
    static ClipboardEntries savedEntries(const std::vector<std::string>& targets,
                                         const std::vector<std::optional<QByteArray>>& data);

    /// The request of another program Qt is answering right now, if any.
    const std::optional<ClipboardFetch>& servingRequest() const { return m_request; }

  private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    /// Whether the selection's owner is this program's Qt.
    bool ownedHere(unsigned long owner) const;
    bool qtOwns() const;
    /// Lets Qt handle a pending owner change before it claims the selection.
    void catchUp();

    QClipboard::Mode m_mode;
    std::unique_ptr<x11::X11Selection> m_selection;
    std::chrono::milliseconds m_ownerTimeout;
    std::uint64_t m_changeCount = 0;
    unsigned long m_atom = 0; // of the selection, on Qt's connection
    std::optional<ClipboardFetch> m_request;
    std::uint64_t m_requestSerial = 0;
};

} // namespace pellucast::platform
