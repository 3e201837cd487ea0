#pragma once

// The Wayland clipboard (or primary selection) through data-control: read and written
// without keyboard focus, which a Qt client on Wayland cannot do. The standard protocol
// (ext-data-control) is used where the compositor offers it, else the wlroots one it grew
// from; the two have the same requests and events, and the logic below serves both. Reading asks
// the owner for every type it offers (text aliases, images, markers) and keeps the bytes
// as they came; writing offers the given types and serves each request from the
// compositor's `send`. A text fetched by another program is reported once the bytes are
// written to it, stamped with the moment the request arrived (data-control does not say
// who asked).
//
// Thread contract: the main thread only; the connection is watched from the Qt event loop.
// Reads wait for the owner within the timeouts below (an owner that does not answer reads
// as an empty clipboard); writes never wait for readers.

#include "platform/Clipboard.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct wl_proxy;

namespace pellucast::platform::wayland {

class WaylandDisplay;

class DataControlClipboard final : public QObject, public Clipboard {
    Q_OBJECT

  public:
    enum class Which { clipboard, primary };

    /// Null when the compositor offers no data-control (or no primary selection, for
    /// `primary`). `display` must outlive the clipboard and be watched.
    static std::unique_ptr<DataControlClipboard> create(WaylandDisplay& display, Which which = Which::clipboard,
                                                        std::chrono::milliseconds ownerTimeout =
                                                            std::chrono::milliseconds(500));
    ~DataControlClipboard() override;

    ClipboardEntries read() override;
    bool write(const ClipboardEntries& entries,
               std::function<void(const ClipboardFetch&)> onTextFetched = {}) override;
    std::uint64_t changeCount() const override { return m_changeCount; }

    /// The manager global this clipboard speaks through ("ext_data_control_manager_v1" or
    /// "zwlr_data_control_manager_v1").
    const char* protocolGlobal() const;

    /// Of the types an owner offers, in its order, the ones read() keeps: everything but the
    /// X selection protocol's own targets, and of image types only image/png when it is there
    /// (the rest are conversions of it).
    static std::vector<std::string> typesToSave(const std::vector<std::string>& offered);
    /// Whether a type carries the text (what a paste reads).
    static bool isTextType(const std::string& type);

    struct Offer;
    struct Source;
    struct Protocol;

  private:
    DataControlClipboard(WaylandDisplay& display, Which which, std::chrono::milliseconds ownerTimeout);
    // Called from the protocol's listeners.
    Offer& offerAnnounced(wl_proxy* offer);
    void selectionEvent(Which which, wl_proxy* offer);
    void deviceFinished();
    void selectionChanged(wl_proxy* offer);
    void serve(Source& source, const std::string& type, int fd);
    void sourceCancelled(Source& source);
    std::optional<QByteArray> receive(wl_proxy* offer, const std::string& type, std::chrono::milliseconds firstByte);

    template <class> friend struct Binding;
    WaylandDisplay& m_display;
    Which m_which;
    std::chrono::milliseconds m_ownerTimeout;
    const Protocol* m_protocol = nullptr;
    wl_proxy* m_manager = nullptr;
    wl_proxy* m_device = nullptr;
    /// Offers announced but not yet made the selection, and the current selection's.
    std::vector<std::unique_ptr<Offer>> m_offers;
    Offer* m_selection = nullptr;
    std::unique_ptr<Source> m_source; ///< ours, while it is the selection
    std::uint64_t m_changeCount = 0;
    bool m_writing = false;
};

} // namespace pellucast::platform::wayland
