// Every reader on names that are not regular files (a FIFO, a device, a directory, a symbolic link
// that loops), on an MD5 file too large to read whole, and on files that hold no model data: each load returns, reads nothing, and logs the file and the reason.
#include "model_files.h"

#include "../empty_loads.h"

#include "base/files.h"
#include "load/load.h"
#include "model/animation.h"
#include "model/model.h"
#include "model/tga.h"
#include "scene/scene.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

struct ReaderKind {
    const char* name;
    const char* extension;
    void (*load)(const std::string& path);
};

const ReaderKind readerKinds[] = {
    {"scene", ".txt", [](const std::string& path) { loadSceneFile(path.c_str()); }},
    {"MD5 mesh", ".md5mesh", [](const std::string& path) { Model model; loadModel(model, LoadContext(), path); }},
    {"MD5 anim", ".md5anim", [](const std::string& path) { freeAnimation(loadAnimation(LoadContext(), path)); }},
    {"OBJ", ".obj", [](const std::string& path) { Model model; loadModel(model, LoadContext(), path); }},
    {"ASE", ".ase", [](const std::string& path) { Model model; loadModel(model, LoadContext(), path); }},
    {"Targa", ".tga",
     [](const std::string& path) {
         TgaImage image;
         readTga(path.c_str(), image);
     }},
    {"MTL library", ".mtl",
     [](const std::string& path) {
         writeText("./user.obj", "mtllib " + path + "\nusemtl a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
         Model model;
         loadModel(model, LoadContext(), "user.obj");
     }},
};

// Runs load in a child process and tells whether it returned. A reader that blocks or loops
// forever is ended by the alarm, so the test fails instead of hanging.
bool returns(void (*load)(const std::string&), const std::string& path)
{
    // The log is opened here, so every child appends to it; a child that opened it first would
    // start it anew and wipe what the children before it wrote.
    logText("");
    const pid_t child = fork();
    if (child == 0) {
        alarm(15);
        load(path);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(SpecialFiles, NoReaderOpensWhatIsNotARegularFile)
{
    const struct {
        const char* what;
        const char* reason;
        bool (*make)(const std::string& path);
    } specials[] = {
        {"FIFO", "a FIFO, not a regular file", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"link to /dev/zero", "a character device, not a regular file",
         [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }},
        {"directory", "a directory, not a regular file",
         [](const std::string& p) { return std::filesystem::create_directory(p); }},
        {"link to itself", "Too many levels of symbolic links",
         [](const std::string& p) { return symlink(p.c_str(), p.c_str()) == 0; }},
    };
    for (const auto& reader : readerKinds)
        for (size_t k = 0; k < std::size(specials); k++) {
            const auto& special = specials[k];
            const std::string path = "special_" + std::to_string(k) + reader.extension;
            const std::string name = std::string(reader.name) + " on a " + special.what;
            ASSERT_TRUE(special.make(path)) << name;
            const size_t mark = logLength();
            EXPECT_TRUE(returns(reader.load, path)) << name << " did not return";
            const std::string log = logSince(mark);
            EXPECT_NE(log.find(path + ": not opened: " + special.reason + "\n"), std::string::npos) << name << "\n" << log;
            EXPECT_EQ(log.find("not found"), std::string::npos) << name << "\n" << log;
        }
}

TEST(SpecialFiles, AFileTooLargeToReadWholeFailsAtOnceAndSaysWhy)
{
    // Sparse: no disk space, and the size alone refuses it before a byte is read.
    for (const auto& reader : readerKinds) {
        const std::string extension = reader.extension;
        if (extension != ".md5mesh" && extension != ".md5anim") continue;
        const std::string path = "huge" + extension;
        { std::ofstream(path, std::ios::binary) << "numbones 1\nnumchannels 1\n"; }
        std::filesystem::resize_file(path, std::uintmax_t(maxWholeFileBytes) + 1);
        const size_t mark = logLength();
        EXPECT_TRUE(returns(reader.load, path)) << reader.name << " did not return";
        const std::string log = logSince(mark);
        EXPECT_NE(log.find(path + ": not opened: " + std::to_string(maxWholeFileBytes + 1) + " bytes, more than the"),
                  std::string::npos) << reader.name << "\n" << log;
        EXPECT_EQ(log.find("not found"), std::string::npos) << reader.name << "\n" << log;
        std::filesystem::remove(path);
    }
}

TEST(SpecialFiles, FilesWithoutModelDataSaySo)
{
    const struct { const char* name; std::string text; const char* logged; } cases[] = {
        {"words.md5mesh", "hello\nworld\n", "words.md5mesh: no MD5 mesh data (neither a nummeshes nor a numbones line)\n"},
        {"binary.md5mesh", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "binary.md5mesh: no MD5 mesh data (neither a nummeshes nor a numbones line)\n"},
        {"words.md5anim", "hello\nworld\n", "words.md5anim: no MD5 anim data (no numchannels line)\n"},
        {"points.obj", "v 0 0 0\nv 1 0 0\n", "points.obj: no mesh loaded\n"},
    };
    for (const auto& c : cases) {
        writeText(std::string("./") + c.name, c.text);
        const size_t mark = logLength();
        if (std::string(c.name).ends_with(".md5anim")) {
            freeAnimation(loadAnimation(LoadContext(), c.name));
        } else {
            Model model;
            loadModel(model, LoadContext(), c.name);
            EXPECT_NE(logSince(mark).find(std::string(c.name) + ": no mesh loaded\n"), std::string::npos) << c.name;
        }
        EXPECT_NE(logSince(mark).find(c.logged), std::string::npos) << c.name << "\n" << logSince(mark);
    }
}

// A file that reads but gives no triangle gives nothing to draw: the load fails and says so, whatever
// meshes the reader made, as it does for a file without any mesh.
TEST(SpecialFiles, MeshesWithoutATriangleAreNoLoad)
{
    for (const EmptyLoad& e : emptyLoads()) {
        writeText(std::string("./") + e.name, e.text);
        Model model;
        const size_t mark = logLength();
        EXPECT_FALSE(loadModel(model, LoadContext(), e.name)) << e.name;
        EXPECT_FALSE(hasTriangles(model)) << e.name;
        EXPECT_FALSE(modelLoaded(model, false)) << e.name;
        EXPECT_NE(logSince(mark).find(std::string(e.name) + ": no mesh loaded\n"), std::string::npos) << e.name;
    }
    writeText("./one.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Model one;
    EXPECT_TRUE(loadModel(one, LoadContext(), "one.obj"));
    EXPECT_TRUE(hasTriangles(one));
}
