#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pellucast::detail {

/// A small thread-safe most-recently-used cache of values derived from rule contents.
/// Lookups compare the caller's rules against a stored copy, so a hit is exactly as
/// if the value had been built again. The build runs outside the lock; a caller that
/// asks for a value another thread is building waits for it instead of building it again.
template <typename Key, typename Value> class ContentCache {
  public:
    explicit ContentCache(std::size_t capacity) : m_capacity(capacity) {}

    template <typename Matches, typename MakeKey, typename Build>
    std::shared_ptr<const Value> get(Matches matches, MakeKey makeKey, Build build) {
        std::promise<std::shared_ptr<const Value>> promise;
        std::optional<Future> found;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_slots.begin(); it != m_slots.end() && !found; ++it) {
                if (matches(it->first)) {
                    m_slots.splice(m_slots.begin(), m_slots, it);
                    found = m_slots.front().second;
                }
            }
            if (!found) {
                m_slots.emplace_front(makeKey(), promise.get_future().share());
                if (m_slots.size() > m_capacity)
                    m_slots.pop_back();
            }
        }
        if (found)
            return found->get();
        auto value = std::make_shared<const Value>(build());
        promise.set_value(value);
        return value;
    }

    /// True when a value for these rules is cached and built.
    template <typename Matches> bool contains(Matches matches) {
        std::lock_guard lock(m_mutex);
        for (const auto& slot : m_slots)
            if (matches(slot.first))
                return slot.second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        return false;
    }

  private:
    using Future = std::shared_future<std::shared_ptr<const Value>>;
    std::mutex m_mutex;
    std::list<std::pair<Key, Future>> m_slots;
    std::size_t m_capacity;
};

} // namespace pellucast::detail
