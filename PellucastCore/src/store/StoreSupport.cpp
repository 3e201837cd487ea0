#include "store/StoreSupport.h"

#include "pellucast/cleaning/TextConventions.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace pellucast::detail {

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Lines whose ends are plain ASCII need no Unicode-aware trimming; the log is almost
// entirely such lines, and every append re-reads all of them.
std::string trimLine(std::string_view line) {
    if (line.empty())
        return {};
    const unsigned char first = static_cast<unsigned char>(line.front());
    const unsigned char last = static_cast<unsigned char>(line.back());
    if (first < 0x80 && last < 0x80 && !isAsciiSpace(line.front()) && !isAsciiSpace(line.back()))
        return std::string(line);
    return text::trim(line);
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    if (bytes.empty())
        return true;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            out.append("\xEF\xBF\xBD"); // U+FFFD for the maximal invalid subpart
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::vector<std::string> splitTrimmedLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start) {
            std::string line = trimLine(text.substr(start, end - start));
            if (!line.empty())
                lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto p : pieces)
        size += p.size();
    std::string out;
    out.reserve(size);
    for (auto p : pieces)
        out.append(p);
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

} // namespace pellucast::detail
