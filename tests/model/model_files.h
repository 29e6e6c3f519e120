// Small fixture writers for the model-file tests: Targa images and text files written into a
// fresh folder under the test's working directory, and the debug log's new text. Including it gives
// every test of the program a folder of its own (own_folder.h) and core's start state (fresh_state.h).
#pragma once

#include "../fresh_state.h"
#include "../own_folder.h"
#include "base/pool.h"
#include "base/state.h"
#include "model/model.h"
#include "scene/scene.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline const bool freshStateInstalled = resetBeforeEveryTest(resetCoreState);

// A Targa file: the 18-byte header, idLength bytes of identification, then `pixels` as stored in
// the file (blue, green, red[, alpha] order, rows in the order the descriptor says).
inline std::vector<uint8_t> tgaBytes(uint8_t type, int width, int height, uint8_t bits, uint8_t descriptor,
                                     const std::vector<uint8_t>& pixels, uint8_t idLength = 0)
{
    std::vector<uint8_t> b = {idLength, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              uint8_t(width & 0xFF), uint8_t((width >> 8) & 0xFF),
                              uint8_t(height & 0xFF), uint8_t((height >> 8) & 0xFF), bits, descriptor};
    for (int i = 0; i < idLength; i++) b.push_back(uint8_t('a' + i));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A true-colour image whose every pixel is the given RGB(A) value, stored bottom-left first.
inline void writeSolidTga(const std::string& path, int width, int height, std::vector<uint8_t> rgba)
{
    const size_t n = rgba.size();
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; i++) {
        pixels.push_back(rgba[2]);
        pixels.push_back(rgba[1]);
        pixels.push_back(rgba[0]);
        if (n == 4) pixels.push_back(rgba[3]);
    }
    writeBytes(path, tgaBytes(2, width, height, uint8_t(n * 8), 0, pixels));
}

// A fresh, empty folder named for the test, under the working directory.
inline std::string freshDir(const std::string& name)
{
    std::filesystem::remove_all(name);
    std::filesystem::create_directories(name);
    return name + "/";
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The corners of mesh m's triangles, three by three, as the reader left them.
inline std::vector<int32_t> corners(const Model& model, int m)
{
    std::vector<int32_t> c;
    for (const Triangle& t : model.meshes[m].triangles) c.insert(c.end(), t.corners, t.corners + 3);
    return c;
}

// One flag of every mesh, in mesh order.
inline std::vector<uint8_t> meshFlags(const Model& model, uint8_t Mesh::*flag)
{
    std::vector<uint8_t> flags;
    for (const Mesh& mesh : model.meshes) flags.push_back(mesh.*flag);
    return flags;
}

// What the debug log gained since `mark` (a length taken from logLength()).
inline size_t logLength() { return debugLogText().size(); }
inline std::string logSince(size_t mark)
{
    std::string all = debugLogText();
    return mark <= all.size() ? all.substr(mark) : all;
}

// A log with the "; tried: ..." list of each missing texture's line left out, for tests about what
// else the log says.
inline std::string withoutTriedPaths(const std::string& log)
{
    std::string out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        const size_t tried = line.find("; tried: ");
        if (line.rfind("couldn't find texture ", 0) == 0 && tried != std::string::npos) line.erase(tried);
        out += line;
        if (end < log.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// The process's address space in bytes, as the kernel holds it to RLIMIT_AS.
inline size_t addressSpace()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return size_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Runs read() in a child process whose address space is held to what it has plus `headroom`
// bytes, on the calling thread alone (the pool's thread stacks and allocation arenas would take
// more of the limit than a reader does). How it ended: "" when read() returned true, else what
// became of it ("out of address space" when an allocation failed).
template <class Read>
std::string endWithin(size_t headroom, Read read)
{
    logText("");  // opened here, so that the child appends to the log
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        resetWorkerPool();
        setenv("KESTRANE_THREADS", "1", 1);
        workerPoolSize();
        const rlimit limit{addressSpace() + headroom, RLIM_INFINITY};
        if (limit.rlim_cur <= headroom || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        try {
            _exit(read() ? 0 : 3);
        } catch (const std::exception&) {
            _exit(4);
        }
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "not started";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 0: return "";
    case 2: return "no limit set";
    case 3: return "read, but not as expected";
    case 4: return "out of address space";
    default: return "exit status " + std::to_string(WEXITSTATUS(status));
    }
}
