#pragma once

// Where the recording indicator is drawn when it cannot be a window of its own (on
// Wayland a toplevel window takes the focus): a surface the desktop places and keeps out
// of the focus, painted by the indicator's own painter into an image of the surface's
// size.
//
// Thread contract: the main thread only.

#include <QImage>
#include <QSize>

#include <functional>

namespace pellucast::platform {

class IndicatorSurface {
  public:
    /// Paints the whole surface into `image` (transparent where nothing is drawn).
    using Painter = std::function<void(QImage& image)>;

    virtual ~IndicatorSurface() = default;
    /// Shows the surface at `size` (or resizes it while shown) and paints it with `painter`.
    /// False when the desktop refused it; the indicator then stays hidden.
    virtual bool show(QSize size, Painter painter) = 0;
    /// Paints again with the painter of the last show (soon, at the desktop's pace).
    virtual void repaint() = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
};

} // namespace pellucast::platform
