#pragma once

// The indicator as a wlr layer-shell surface: the overlay layer, anchored to the bottom
// centre of the output the compositor chooses (the active one), no keyboard
// interactivity and an empty input region, so focus and clicks stay where they are.
// Painted into shared-memory buffers (two, used in turn as the compositor releases them).
//
// Thread contract: the main thread only; `display` must outlive the surface and be watched.

#include "platform/IndicatorSurface.h"

#include <memory>

namespace pellucast::platform::wayland {

class WaylandDisplay;

class LayerShellSurface final : public IndicatorSurface {
  public:
    /// Null when the compositor offers no layer shell (or no shared memory).
    static std::unique_ptr<LayerShellSurface> create(WaylandDisplay& display, int bottomMargin);
    ~LayerShellSurface() override;

    bool show(QSize size, Painter painter) override;
    void repaint() override;
    void hide() override;
    bool isShown() const override;

    struct Impl;

  private:
    explicit LayerShellSurface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace pellucast::platform::wayland
