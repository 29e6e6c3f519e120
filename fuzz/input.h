// The fuzz targets' input file: the readers open files by name, so each input is written to a file
// of this process and the real reader opens it. The debug log is started anew for every input, so
// a long run does not grow it without bound.
#pragma once

#include "base/invsqrt.h"
#include "base/log.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string writeFuzzInput(const uint8_t* data, size_t size, const char* extension)
{
    static bool ready = false;
    if (!ready) {
        buildInvSqrtTable();
        ready = true;
    }
    // Both files are made anew rather than truncated: rewriting a truncated file makes the file
    // system flush it, which would slow every run to a crawl.
    unlink("debuglog.txt");
    openDebugLog();
    std::string path = "/tmp/kestrane-fuzz-" + std::to_string(getpid()) + extension;
    unlink(path.c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}
