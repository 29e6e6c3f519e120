// What every fuzz target shares. The readers open files by name, so each input is written to a file
// before the real reader opens it. The files live in a folder of this process on tmpfs ($TMPDIR when
// set, else /dev/shm, else /tmp), each made once and then rewritten in place: creating and unlinking
// a file per input cost more than the readers' own work, and on a disk file system a truncated file
// is flushed when it is closed. The folder goes at exit. The debug log and message boxes go nowhere,
// so a long run neither fills the disk and the fuzzer's own log nor writes into the log of whoever
// shares the working directory.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/invsqrt.h"
#include "base/messagebox.h"
#include "model/model.h"
#include "model/readers.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// A target stopped by a finding exits without running atexit: the folders it left in base, named
// for processes that no longer run, go when the next target starts.
inline void removeFoldersOfEndedTargets(const std::string& base)
{
    DIR* d = ::opendir(base.c_str());
    if (!d) return;
    const std::string prefix = "kestrane-fuzz-";
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::atol(name.c_str() + prefix.size()));
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove_all(base + "/" + name, ignored);
    }
    ::closedir(d);
}

// Called once from LLVMFuzzerInitialize.
inline void setUpFuzzTarget()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    removeFoldersOfEndedTargets(base);
    fuzzFiles.folder = base + "/kestrane-fuzz-" + std::to_string(getpid()) + "/";
    ::mkdir(fuzzFiles.folder.c_str(), 0700);
    std::atexit(removeFuzzFiles);

    // The readers' runs go to a pool of two threads: parallel, and no more threads than workers.
    ::setenv("KESTRANE_THREADS", "2", 0);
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

// A broken promise of a reader: says which, and stops like a crash so that the input is saved.
[[noreturn]] inline void fuzzCheckFailed(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The text with every comment line blanked out: commentStart(line, end) gives how many characters
// of the line to keep (its comment marker and what precedes it), 0 for a line that is no comment;
// the rest up to the line feed becomes blanks. Lines keep their lengths and the file its size, so
// limits that follow the file's size and the places where long lines are cut stay as they were.
template <class CommentStart>
std::string blankComments(const uint8_t* data, size_t size, CommentStart commentStart)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < size;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = size;
        if (const size_t keep = commentStart(text.data() + start, text.data() + end))
            for (size_t i = start + keep; i < end; i++) text[i] = ' ';
        start = end + 1;
    }
    return text;
}

// What a static reader promises the completion step: every per-mesh array has meshCount entries,
// three static corners per triangle, and every corner inside its mesh's vertices.
inline void checkStaticModel(const Model& model)
{
    const size_t n = size_t(model.meshCount);
    if (model.meshes.size() != n || model.meshes.size() != n || model.meshes.size() != n ||
        model.meshes.size() != n || model.meshes.size() != n || model.meshes.size() != n)
        fuzzCheckFailed("a per-mesh array without meshCount entries");
    for (size_t m = 0; m < n; m++) {
        if (model.meshes[m].vertices.size() != size_t(model.meshes[m].vertexCount) ||
            model.meshes[m].triangles.size() != size_t(model.meshes[m].triangleCount) ||
            model.meshes[m].staticCorners.size() != 3 * model.meshes[m].triangles.size())
            fuzzCheckFailed("a mesh whose counts and arrays disagree");
        for (const Triangle& t : model.meshes[m].triangles)
            for (int32_t c : t.corners)
                if (c < 0 || c >= model.meshes[m].vertexCount) fuzzCheckFailed("a corner outside its mesh's vertices");
    }
}

inline bool sameBits(const void* a, const void* b, size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; }

// The same meshes, vertices (position and texture coordinates), triangles and static corners.
inline bool sameStaticModel(const Model& a, const Model& b)
{
    if (a.meshCount != b.meshCount) return false;
    for (int m = 0; m < a.meshCount; m++) {
        if (a.meshes[m].vertexCount != b.meshes[m].vertexCount || a.meshes[m].triangleCount != b.meshes[m].triangleCount ||
            a.meshes[m].vertices.size() != b.meshes[m].vertices.size() || a.meshes[m].triangles.size() != b.meshes[m].triangles.size() ||
            a.meshes[m].staticCorners.size() != b.meshes[m].staticCorners.size())
            return false;
        for (size_t v = 0; v < a.meshes[m].vertices.size(); v++) {
            const Vertex &x = a.meshes[m].vertices[v], &y = b.meshes[m].vertices[v];
            if (!sameBits(&a.meshes[m].positions[3 * v], &b.meshes[m].positions[3 * v], 3 * sizeof(float)) ||
                !sameBits(&x.u, &y.u, sizeof x.u) ||
                !sameBits(&x.v, &y.v, sizeof x.v))
                return false;
        }
        for (size_t t = 0; t < a.meshes[m].triangles.size(); t++)
            if (!sameBits(a.meshes[m].triangles[t].corners, b.meshes[m].triangles[t].corners, sizeof a.meshes[m].triangles[t].corners))
                return false;
        if (!sameBits(a.meshes[m].staticCorners.data(), b.meshes[m].staticCorners.data(), a.meshes[m].staticCorners.size() * sizeof(Corner)))
            return false;
    }
    return true;
}


// The input read again in runs of a few bytes (a size taken from the input, so that each input
// has its cut) must give the model read as one run: the runs are put together in file order.
template <class Read>
void checkReadInRuns(const Model& whole, Read read, size_t size)
{
    ReaderOptions options;
    options.runBytes = 1 + (size * 31) % 97;
    Model cut;
    read(cut, options);
    if (!sameStaticModel(whole, cut)) fuzzCheckFailed("reading the file in runs changed the model");
    cut.destroy();
}
