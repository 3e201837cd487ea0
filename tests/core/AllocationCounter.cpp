// Counts the bytes this thread asks for, from ICU's allocator and from operator new,
// for the growth checks (GrowthSupport.h). Every request goes on to malloc, realloc and
// free as before, so memory taken before the counting began is released as usual.
#include "GrowthSupport.h"

#include <unicode/uclean.h>

#include <cstdlib>
#include <new>

namespace {

thread_local std::uint64_t t_requested = 0;

void* U_CALLCONV countedAlloc(const void*, size_t size) {
    t_requested += size;
    return std::malloc(size);
}

void* U_CALLCONV countedRealloc(const void*, void* memory, size_t size) {
    t_requested += size; // a reallocation may copy the whole block
    return std::realloc(memory, size);
}

void U_CALLCONV countedFree(const void*, void* memory) {
    std::free(memory);
}

// Before main, so while ICU is still unused, as u_setMemoryFunctions asks.
const bool g_icuCounted = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, countedAlloc, countedRealloc, countedFree, &status);
    return U_SUCCESS(status);
}();

} // namespace

// Every unaligned form is replaced, so that no block passes between our malloc-based
// forms and the library's (the standard library's temporary buffers use the nothrow
// form; a sanitizer runtime brings its own forms and reports a mismatch).
namespace {

void* counted(std::size_t size) noexcept {
    t_requested += size;
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* memory = counted(size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* memory = counted(size))
        return memory;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace pellucast::test {

std::optional<std::uint64_t> requestedBytes() {
    if (!g_icuCounted)
        return std::nullopt;
    return t_requested;
}

} // namespace pellucast::test
