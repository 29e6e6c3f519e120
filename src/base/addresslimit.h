// The address-space limit of a process that reads files it cannot trust (kestrane-report's check
// workers): a file that asks for more than the limit gets a failed allocation, not the machine's
// memory.
#pragma once

#include <cstdint>

// AddressSanitizer (make asan) and ThreadSanitizer (make tsan) reserve terabytes of shadow address
// space before main, so under any limit every later mapping fails; and their allocators end the
// program at a failed allocation without calling the new-handler. Such a build runs without the
// limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRANE_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KESTRANE_SANITIZER_SHADOW 1
#endif
#endif
#ifdef KESTRANE_SANITIZER_SHADOW
inline constexpr bool addressSpaceLimitWorks = false;
#else
inline constexpr bool addressSpaceLimitWorks = true;
#endif

// Limits this process's address space to bytes; false, with nothing set, where the limit cannot
// work (see above) or the system refused it.
bool limitAddressSpace(uint64_t bytes);
