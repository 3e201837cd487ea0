#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace pellucast::detail {

/// A small thread-safe most-recently-used cache of values derived from rule contents.
/// Lookups compare the caller's rules against a stored copy, so a hit is exactly as
/// if the value had been built again; the build itself runs outside the lock.
template <typename Key, typename Value> class ContentCache {
  public:
    explicit ContentCache(std::size_t capacity) : m_capacity(capacity) {}

    template <typename Matches, typename MakeKey, typename Build>
    std::shared_ptr<const Value> get(Matches matches, MakeKey makeKey, Build build) {
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
                if (matches(it->first)) {
                    m_slots.splice(m_slots.begin(), m_slots, it);
                    return m_slots.front().second;
                }
            }
        }
        auto value = std::make_shared<const Value>(build());
        Key key = makeKey();
        std::lock_guard lock(m_mutex);
        m_slots.emplace_front(std::move(key), value);
        if (m_slots.size() > m_capacity)
            m_slots.pop_back();
        return value;
    }

  private:
    std::mutex m_mutex;
    std::list<std::pair<Key, std::shared_ptr<const Value>>> m_slots;
    std::size_t m_capacity;
};

} // namespace pellucast::detail
