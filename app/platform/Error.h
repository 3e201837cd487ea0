#pragma once

// The error value of the platform layer and a small result type for the calls
// that can fail. Errors of the platform's own libraries carry their domain
// ("PulseAudio", "PocketSphinx", "libsndfile") and code unchanged.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pellucast::platform {

struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    bool operator==(const Error&) const = default;
};

/// Either a value or the Error that prevented it.
template <typename T> class Result {
  public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_v); }
    const T& value() const { return std::get<0>(m_v); }
    const Error& error() const { return std::get<1>(m_v); }

  private:
    std::variant<T, Error> m_v;
};

} // namespace pellucast::platform
