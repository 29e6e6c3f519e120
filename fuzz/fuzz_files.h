// What the file-reader fuzz targets share: the readers open files by path, so each input is
// written to a file of this process first; the debug log goes nowhere, so a long run does not fill
// the disk with the readers' complaints.
#pragma once

#include <unistd.h>

#include "model/model.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Memory-backed when the machine has it: every input is one file write and one read.
inline std::string fuzzFolder()
{
    return (::access("/dev/shm", W_OK) == 0 ? "/dev/shm/kestrane-fuzz-" : "/tmp/kestrane-fuzz-") +
           std::to_string(getpid());
}

inline std::string fuzzFilePath(const char* extension) { return fuzzFolder() + extension; }

inline void writeFuzzFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline void sendDebugLogNowhere()
{
    ::unlink("debuglog.txt");
    if (::symlink("/dev/null", "debuglog.txt") != 0) std::perror("debuglog.txt");
}

// What a static reader promises the completion step: every per-mesh array has meshCount entries,
// three static corners per triangle, and every corner inside its mesh's vertices.
inline void checkStaticModel(const Model& model)
{
    const size_t n = size_t(model.meshCount);
    if (model.vertices.size() != n || model.triangles.size() != n || model.staticCorners.size() != n ||
        model.meshPresent.size() != n || model.hasDiffuse.size() != n || model.normalMapTexture.size() != n)
        __builtin_trap();
    for (size_t m = 0; m < n; m++) {
        if (model.vertices[m].size() != size_t(model.vertexCount[m]) ||
            model.triangles[m].size() != size_t(model.triangleCount[m]) ||
            model.staticCorners[m].size() != 3 * model.triangles[m].size())
            __builtin_trap();
        for (const Triangle& t : model.triangles[m])
            for (int32_t c : t.corners)
                if (c < 0 || c >= model.vertexCount[m]) __builtin_trap();
    }
}
