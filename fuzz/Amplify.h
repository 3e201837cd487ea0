#pragma once

// Turns a small fuzz input into a possibly huge document, so that depth and size limits
// are reached without the fuzzer having to grow megabytes of input by mutation.
//
// Input byte 0 chooses the form. Even: the remaining bytes are the document. Odd: bytes
// 1-2 are a repeat count (up to 65,535) and the rest is "open \x1f body \x1f close";
// the document is open×count + body + close×count, e.g. "[" × 50,000 + "1" + "]" × 50,000.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellucast::fuzz {

inline std::string amplify(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return {};
    const auto* chars = reinterpret_cast<const char*>(data);
    if ((data[0] & 1) == 0 || size < 3)
        return std::string(chars + 1, size - 1);
    const std::size_t count = static_cast<std::size_t>(data[1]) << 8 | data[2];
    std::string_view rest(chars + 3, size - 3);
    const std::size_t a = rest.find('\x1f');
    const std::string_view open = rest.substr(0, a);
    std::string_view body, close;
    if (a != std::string_view::npos) {
        const std::size_t b = rest.find('\x1f', a + 1);
        body = rest.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
        if (b != std::string_view::npos)
            close = rest.substr(b + 1);
    }
    // Bounded so that every run stays fast; larger documents come from large inputs.
    constexpr std::size_t kMaxDocument = 2u << 20;
    if ((open.size() + close.size()) * count + body.size() > kMaxDocument)
        return std::string(rest);
    std::string document;
    document.reserve((open.size() + close.size()) * count + body.size());
    for (std::size_t i = 0; i < count; ++i)
        document += open;
    document += body;
    for (std::size_t i = 0; i < count; ++i)
        document += close;
    return document;
}

} // namespace pellucast::fuzz
