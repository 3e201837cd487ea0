#pragma once

// The desktop's clipboard with every format of its content. Formats are MIME type
// names as Qt presents them ("text/plain", "text/html", "image/png", …).
//
// Threads: the main thread only (the clipboard is served by the main event loop).

#include "platform/DisplayClient.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace pellucast::platform {

using ClipboardEntries = std::vector<std::pair<QString, QByteArray>>;

class Clipboard {
  public:
    virtual ~Clipboard() = default;

    /// Every format of the current content, in the owner's order. Empty when the
    /// clipboard is empty, or when its owner does not answer within the read timeout.
    virtual ClipboardEntries read() = 0;

    /// Makes `entries` the clipboard's content. `onTextFetched` runs on the main loop,
    /// after the request was answered, each time another program fetches the text of
    /// this content, with what is known of the asker; it is never called once a later
    /// write has replaced the content. Reads by this program itself are not fetches.
    /// False when the desktop did not take the content: the clipboard is as it was.
    [[nodiscard]] virtual bool write(const ClipboardEntries& entries,
                                     std::function<void(const ClipboardFetch&)> onTextFetched = {}) = 0;

    /// A counter bumped on every change of the clipboard, by us or anybody else.
    virtual std::uint64_t changeCount() const = 0;
};

} // namespace pellucast::platform
