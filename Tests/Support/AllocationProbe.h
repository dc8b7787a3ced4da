// AllocationProbe: replaces the global allocation functions of the executable that includes it,
// so a test can show that a path allocates nothing, or make the n-th allocation of a path fail.
// Include it in exactly one source file of an executable: it defines operator new and delete.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace AllocationProbe {

inline bool        counting    = false; // only a CountAllocations scope counts
inline long        allocations = 0;     // allocations made while counting
inline long        releases    = 0;     // non-null frees while counting
inline std::size_t bytes       = 0;     // bytes asked for while counting
inline long        failAt      = -1;    // the counted allocation (from 0) that throws; -1: none

inline void* allocate(std::size_t size) {
    if (counting) {
        if (allocations == failAt) {
            failAt = -1;
            throw std::bad_alloc();
        }
        ++allocations;
        bytes += size;
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

inline void release(void* p) noexcept {
    if (counting && p != nullptr) ++releases;
    std::free(p);
}

} // namespace AllocationProbe

// Counts from zero for its lifetime; with failAt >= 0 that allocation throws std::bad_alloc.
class CountAllocations {
public:
    explicit CountAllocations(long failAt = -1) {
        AllocationProbe::allocations = 0;
        AllocationProbe::releases    = 0;
        AllocationProbe::bytes       = 0;
        AllocationProbe::failAt      = failAt;
        AllocationProbe::counting    = true;
    }
    ~CountAllocations() {
        AllocationProbe::counting = false;
        AllocationProbe::failAt   = -1;
    }
    CountAllocations(const CountAllocations&)            = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    long        allocations() const { return AllocationProbe::allocations; }
    long        releases() const { return AllocationProbe::releases; }
    std::size_t bytes() const { return AllocationProbe::bytes; }
};

void* operator new(std::size_t size) {
    return AllocationProbe::allocate(size);
}
void* operator new[](std::size_t size) {
    return AllocationProbe::allocate(size);
}
// Libraries (LLVM inside Mesa's llvmpipe) allocate with the nothrow forms and free with plain
// delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocationProbe::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocationProbe::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    AllocationProbe::release(p);
}
void operator delete[](void* p) noexcept {
    AllocationProbe::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    AllocationProbe::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    AllocationProbe::release(p);
}
