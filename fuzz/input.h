// What every fuzz target shares. The readers open files by name, so each input is written to a file
// before the real reader opens it. The files live in a folder of this process on tmpfs ($TMPDIR when
// set, else /dev/shm, else /tmp), each made once and then rewritten in place: creating and unlinking
// a file per input cost more than the readers' own work, and on a disk file system a truncated file
// is flushed when it is closed. The folder goes at exit. The debug log and message boxes go nowhere,
// so a long run neither fills the disk and the fuzzer's own log nor writes into the log of whoever
// shares the working directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/invsqrt.h"
#include "base/messagebox.h"
#include "model/model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

struct FuzzFile {
    std::string path;
    int fd = -1;  // kept open for rewriting
};
struct FuzzFiles {
    std::string folder;                    // this process's folder, ending in "/"
    std::map<std::string, FuzzFile> open;  // by input name
};
inline FuzzFiles fuzzFiles;

inline void removeFuzzFiles()
{
    for (auto& [name, file] : fuzzFiles.open) {
        ::close(file.fd);
        ::unlink(file.path.c_str());
    }
    ::rmdir(fuzzFiles.folder.c_str());
}

// Called once from LLVMFuzzerInitialize.
inline void setUpFuzzTarget()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    fuzzFiles.folder = base + "/kestrane-fuzz-" + std::to_string(getpid()) + "/";
    ::mkdir(fuzzFiles.folder.c_str(), 0700);
    std::atexit(removeFuzzFiles);

    ::unlink("debuglog.txt");
    if (::symlink("/dev/null", "debuglog.txt") != 0) std::perror("debuglog.txt");
    setMessageBoxHandler([](const char*, const char*) {});
    buildInvSqrtTable();
}

// The path of the input file `name` in this process's folder, holding exactly data[0, size).
inline const std::string& writeFuzzInput(const char* name, const uint8_t* data, size_t size)
{
    auto [at, made] = fuzzFiles.open.try_emplace(name);
    FuzzFile& file = at->second;
    if (made) {
        file.path = fuzzFiles.folder + name;
        file.fd = ::open(file.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    const int fd = file.fd;
    if (fd < 0) return file.path;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) break;
        done += size_t(n);
    }
    if (::ftruncate(fd, off_t(size)) != 0) std::perror(file.path.c_str());
    return file.path;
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
