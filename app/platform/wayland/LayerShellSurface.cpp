#include "platform/wayland/LayerShellSurface.h"

#include "platform/wayland/WaylandDisplay.h"

// The protocol names an argument "namespace", a C++ keyword.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <wayland-client.h>

#include <array>
#include <sys/mman.h>
#include <unistd.h>

namespace pellucast::platform::wayland {

namespace {

struct Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t bytes = 0;
    QSize size;
    bool busy = false;

    void release() {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data)
            munmap(data, bytes);
        *this = Buffer{};
    }
};

} // namespace

struct LayerShellSurface::Impl {
    WaylandDisplay& display;
    int margin = 0;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_callback* frame = nullptr;
    bool configured = false;
    bool dirty = false;
    QSize size;
    Painter painter;
    std::array<Buffer, 2> buffers;

    explicit Impl(WaylandDisplay& d) : display(d) {}

    ~Impl() {
        destroySurface();
        for (Buffer& b : buffers)
            b.release();
        if (shell)
            zwlr_layer_shell_v1_destroy(shell);
        if (shm)
            wl_shm_destroy(shm);
        if (compositor)
            wl_compositor_destroy(compositor);
        display.flush();
    }

    static void onConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t,
                            std::uint32_t) {
        auto* self = static_cast<Impl*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        const bool first = !self->configured;
        self->configured = true;
        if (first || self->dirty)
            self->draw();
    }
    static void onClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Impl*>(data)->destroySurface(); }
    static void onFrameDone(void* data, wl_callback* callback, std::uint32_t) {
        auto* self = static_cast<Impl*>(data);
        wl_callback_destroy(callback);
        self->frame = nullptr;
        if (self->dirty)
            self->draw();
    }
    static void onBufferRelease(void* data, wl_buffer* buffer) {
        auto* self = static_cast<Impl*>(data);
        for (Buffer& b : self->buffers)
            if (b.buffer == buffer)
                b.busy = false;
        if (self->dirty && !self->frame)
            self->draw();
    }

    static inline const zwlr_layer_surface_v1_listener layerListener = {onConfigure, onClosed};
    static inline const wl_callback_listener frameListener = {onFrameDone};
    static inline const wl_buffer_listener bufferListener = {onBufferRelease};

    void createSurface() {
        surface = wl_compositor_create_surface(compositor);
        // An empty input region: clicks go to whatever is below.
        wl_region* region = wl_compositor_create_region(compositor);
        wl_surface_set_input_region(surface, region);
        wl_region_destroy(region);
        layer = zwlr_layer_shell_v1_get_layer_surface(shell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                      "pellucast-indicator");
        zwlr_layer_surface_v1_add_listener(layer, &layerListener, this);
        zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
        zwlr_layer_surface_v1_set_margin(layer, 0, 0, margin, 0);
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        zwlr_layer_surface_v1_set_size(layer, std::uint32_t(size.width()), std::uint32_t(size.height()));
        configured = false;
        dirty = true;
        wl_surface_commit(surface);
        display.flush();
    }

    void destroySurface() {
        if (frame) {
            wl_callback_destroy(frame);
            frame = nullptr;
        }
        if (layer) {
            zwlr_layer_surface_v1_destroy(layer);
            layer = nullptr;
        }
        if (surface) {
            wl_surface_destroy(surface);
            surface = nullptr;
        }
        configured = false;
        display.flush();
    }

    Buffer* freeBuffer() {
        for (Buffer& b : buffers)
            if (!b.busy && b.buffer && b.size == size)
                return &b;
        for (Buffer& b : buffers) {
            if (b.busy)
                continue;
            b.release();
            const int stride = size.width() * 4;
            b.bytes = std::size_t(stride) * std::size_t(size.height());
            const int fd = memfd_create("pellucast-indicator", MFD_CLOEXEC);
            if (fd < 0 || ftruncate(fd, off_t(b.bytes)) != 0) {
                if (fd >= 0)
                    close(fd);
                return nullptr;
            }
            b.data = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (b.data == MAP_FAILED) {
                b.data = nullptr;
                close(fd);
                return nullptr;
            }
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(b.bytes));
            b.buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                                 WL_SHM_FORMAT_ARGB8888);
            wl_shm_pool_destroy(pool);
            close(fd);
            wl_buffer_add_listener(b.buffer, &bufferListener, this);
            b.size = size;
            return &b;
        }
        return nullptr;
    }

    void draw() {
        dirty = true;
        if (!surface || !configured || frame || size.isEmpty())
            return;
        Buffer* b = freeBuffer();
        if (!b)
            return; // drawn again when one comes back
        // ARGB8888 in memory order on a little-endian machine is Qt's ARGB32.
        QImage image(static_cast<uchar*>(b->data), size.width(), size.height(), size.width() * 4,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (painter)
            painter(image);
        wl_surface_attach(surface, b->buffer, 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, size.width(), size.height());
        frame = wl_surface_frame(surface);
        wl_callback_add_listener(frame, &frameListener, this);
        wl_surface_commit(surface);
        b->busy = true;
        dirty = false;
        display.flush();
    }
};

std::unique_ptr<LayerShellSurface> LayerShellSurface::create(WaylandDisplay& display, int bottomMargin) {
    auto impl = std::make_unique<Impl>(display);
    impl->margin = bottomMargin;
    impl->compositor = static_cast<wl_compositor*>(display.bind("wl_compositor", &wl_compositor_interface, 4));
    impl->shm = static_cast<wl_shm*>(display.bind("wl_shm", &wl_shm_interface, 1));
    impl->shell = static_cast<zwlr_layer_shell_v1*>(
        display.bind("zwlr_layer_shell_v1", &zwlr_layer_shell_v1_interface, 4));
    if (!impl->compositor || !impl->shm || !impl->shell)
        return nullptr;
    return std::unique_ptr<LayerShellSurface>(new LayerShellSurface(std::move(impl)));
}

LayerShellSurface::LayerShellSurface(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

LayerShellSurface::~LayerShellSurface() = default;

bool LayerShellSurface::show(QSize size, Painter painter) {
    Impl& d = *m_impl;
    d.painter = std::move(painter);
    if (d.display.broken())
        return false;
    if (!d.surface) {
        d.size = size;
        d.createSurface();
        return true;
    }
    if (size != d.size) {
        d.size = size;
        zwlr_layer_surface_v1_set_size(d.layer, std::uint32_t(size.width()), std::uint32_t(size.height()));
        // The next configure brings the new size; the buffer follows it.
        d.dirty = true;
        wl_surface_commit(d.surface);
        d.display.flush();
        return true;
    }
    d.draw();
    return true;
}

void LayerShellSurface::repaint() {
    if (m_impl->surface)
        m_impl->draw();
}

void LayerShellSurface::hide() {
    m_impl->destroySurface();
}

bool LayerShellSurface::isShown() const {
    return m_impl->surface != nullptr;
}

} // namespace pellucast::platform::wayland
