// Reading the tools' command-line values.
#include "common/args.h"

#include <cmath>
#include <cstdlib>

bool parseInt(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    out = int(v);
    return true;
}

bool parseDouble(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return *text && !*end;
}

bool parseNumber(const char* text, double low, double high, double& out)
{
    return parseDouble(text, out) && std::isfinite(out) && out >= low && out <= high;
}
