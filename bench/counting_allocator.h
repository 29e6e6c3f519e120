// A counting global operator new for the benchmarks that must show a loop allocating nothing: read
// allocationCount before and after the loop. Replaces the program's operators, so only one file of
// a benchmark program includes it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

static uint64_t allocationCount = 0;

void* operator new(std::size_t size)
{
    allocationCount++;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
