#include "base/addresslimit.h"

#include <sys/resource.h>

bool limitAddressSpace(uint64_t bytes)
{
    if (!addressSpaceLimitWorks) return false;
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
