#pragma once

#include <functional>
#include <utility>

namespace pellucast {

/// Owner of a registration (a listener, an observer): destroying or resetting it
/// undoes the registration. Move-only; an empty handle owns nothing.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> release) : m_release(std::move(release)) {}
    Subscription(Subscription&& other) noexcept : m_release(std::exchange(other.m_release, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_release = std::exchange(other.m_release, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto release = std::exchange(m_release, nullptr))
            release();
    }
    explicit operator bool() const { return static_cast<bool>(m_release); }

  private:
    std::function<void()> m_release;
};

} // namespace pellucast
