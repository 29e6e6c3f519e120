// What the install tests share: running a program exactly as given (no shell, a chosen environment
// and folder), the build installed into a staging folder as a package build stages it, the desktop
// files' keys, and the sample files of each format. Every test runs in a folder of its own.
#pragma once

#include "../own_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not start or did not exit by itself
    std::string output; // standard output and standard error, as they came
};

// The test's own environment with each "NAME=VALUE" of changes set and each bare "NAME" removed.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const std::string& c : changes) changed |= c.substr(0, c.find('=')) == name;
        if (!changed) env.push_back(entry);
    }
    for (const std::string& c : changes)
        if (c.find('=') != std::string::npos) env.push_back(c);
    return env;
}

// The sanitizer variables of the test's own environment, for a bare one: make asan names there the
// folder whose report files fail its run, and a sanitized program's report must reach it wherever
// a test starts the program.
inline std::vector<std::string> sanitizerVariables()
{
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e)
        for (const char* name : {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS="})
            if (std::string(*e).rfind(name, 0) == 0) kept.push_back(*e);
    return kept;
}

// Where a program name resolves on a PATH, as an exec of the name would find it; "" when nowhere.
inline std::string findOnPath(const std::string& name, const std::string& path)
{
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    return "";
}

inline std::string pathOf(const std::vector<std::string>& env)
{
    for (const std::string& e : env)
        if (e.rfind("PATH=", 0) == 0) return e.substr(5);
    return "";
}

// Runs argv as a file manager or a package tool runs a command: the words as given, no shell, the
// program found on the PATH of env, in folder.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const fs::path& folder = fs::current_path())
{
    ProgramRun run;
    const std::string program = findOnPath(argv.at(0), pathOf(env));
    if (program.empty()) {
        run.output = argv[0] + ": not found on the PATH";
        return run;
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
    close(pipeEnds[0]);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The build installed with prefix /usr into <test folder>/staged, as a package build stages it;
// returns the staged /usr. env adds to the install's environment (XDG_DATA_DIRS, for one).
inline fs::path installStaged(std::initializer_list<std::string> env = {})
{
    const fs::path root = fs::current_path() / "staged";
    fs::remove_all(root);
    std::vector<std::string> changes(env);
    changes.push_back("DESTDIR=" + root.string());
    const ProgramRun run =
        runProgram({"cmake", "--install", KESTRANE_BINARY_DIR, "--prefix", "/usr"}, environmentWith(changes));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return root / "usr";
}

// The value of key in the first group of a desktop-entry style file ("" when absent).
inline std::string entryValue(const fs::path& file, const std::string& key)
{
    std::stringstream lines(readFile(file));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// The items of a ';'-separated list, the empty one after the last ';' left out.
inline std::vector<std::string> listItems(const std::string& list, char separator = ';')
{
    std::vector<std::string> items;
    std::stringstream s(list);
    std::string item;
    while (std::getline(s, item, separator))
        if (!item.empty()) items.push_back(item);
    return items;
}

// [SECTION] Sample files

inline const fs::path samplesDir = KESTRANE_SOURCE_DIR "/samples";

// A static Inter-Quake model: one mesh, a tetrahedron with positions, texture coordinates and
// normals, laid out as the format's little-endian header and blocks.
inline std::string tetrahedronIqm()
{
    std::string text("\0tetrahedron\0", 13);
    const float positions[4][3] = {{0, 0, 16}, {-16, -12, -8}, {16, -12, -8}, {0, 18, -8}};
    const float texcoords[4][2] = {{0.5f, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
    float normals[4][3];
    for (int v = 0; v < 4; ++v) {
        const float* p = positions[v];
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int c = 0; c < 3; ++c) normals[v][c] = p[c] / length;
    }
    const uint32_t triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};

    const uint32_t headerSize = 124;
    const uint32_t ofsText = headerSize;
    const uint32_t ofsMeshes = ofsText + 16;  // text padded to 16 bytes
    const uint32_t ofsArrays = ofsMeshes + 6 * 4;
    const uint32_t ofsPositions = ofsArrays + 3 * 5 * 4;
    const uint32_t ofsTexcoords = ofsPositions + sizeof positions;
    const uint32_t ofsNormals = ofsTexcoords + sizeof texcoords;
    const uint32_t ofsTriangles = ofsNormals + sizeof normals;
    const uint32_t fileSize = ofsTriangles + sizeof triangles;

    std::string bytes("INTERQUAKEMODEL\0", 16);
    auto put = [&bytes](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    const uint32_t header[27] = {2, fileSize, 0,
                                 uint32_t(text.size()), ofsText,    // text
                                 1, ofsMeshes,                      // meshes
                                 3, 4, ofsArrays,                   // vertex arrays, vertices
                                 4, ofsTriangles, 0,                // triangles, no adjacency
                                 0, 0, 0, 0, 0, 0,                  // joints, poses, anims
                                 0, 0, 0, 0,                        // frames, bounds
                                 0, 0, 0, 0};                       // comment, extensions
    for (uint32_t v : header) put(v);
    bytes += text;
    bytes.resize(ofsMeshes, '\0');
    for (uint32_t v : {1u, 0u, 0u, 4u, 0u, 4u}) put(v);  // name, material "", vertices, triangles
    const uint32_t position = 0, texcoord = 1, normal = 2, floatFormat = 7;
    for (uint32_t v : {position, 0u, floatFormat, 3u, ofsPositions, texcoord, 0u, floatFormat, 2u, ofsTexcoords,
                       normal, 0u, floatFormat, 3u, ofsNormals})
        put(v);
    bytes.append(reinterpret_cast<const char*>(positions), sizeof positions);
    bytes.append(reinterpret_cast<const char*>(texcoords), sizeof texcoords);
    bytes.append(reinterpret_cast<const char*>(normals), sizeof normals);
    bytes.append(reinterpret_cast<const char*>(triangles), sizeof triangles);
    return bytes;
}

// An MD5 camera animation of two frames.
inline const char* const orbitCamera =
    "MD5Version 10\n"
    "commandline \"\"\n"
    "\n"
    "numFrames 2\n"
    "frameRate 24\n"
    "numCuts 0\n"
    "\n"
    "cuts {\n"
    "}\n"
    "\n"
    "camera {\n"
    "\t( 0 -200 40 ) ( 0 0 0.7071068 ) 90\n"
    "\t( 200 0 40 ) ( 0 0 0 ) 90\n"
    "}\n";

// The sample models, with the files beside them, copied under folder/"my models" (a name with a
// space, as users' folders have), and the fixtures written there; returns that folder.
inline fs::path sampleModels(const fs::path& folder)
{
    const fs::path models = folder / "my models";
    fs::create_directories(models);
    for (const char* model : {"kestrel", "prop", "floor"})
        fs::copy(samplesDir / "models" / model, models / model, fs::copy_options::recursive);
    writeFile(models / "tetrahedron" / "tetrahedron.iqm", tetrahedronIqm());
    writeFile(models / "camera" / "orbit.md5camera", orbitCamera);
    return models;
}
