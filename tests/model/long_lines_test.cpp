// Lines longer than the readers' 4095 characters: a line keeps its first 4095 characters, and the
// rest of it is never read as a line of its own, so a keyword in the tail of a long comment does
// nothing. Each reader logs the cut lines once per file, with the number of the first.
#include "model_files.h"

#include "load/load.h"
#include "model/animation.h"
#include "model/model.h"
#include "model/readers.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A comment whose first 4095 characters end just before `tail`.
std::string longComment(const std::string& opening, const std::string& tail)
{
    return opening + std::string(4095 - opening.size(), 'x') + tail + "\n";
}

}  // namespace

TEST(LongLines, TheTailOfALongLineIsNeverReadAsALine)
{
    const std::string texture = std::string(KESTRANE_SOURCE_DIR) + "/samples/models/floor/floor.tga";
    const struct {
        const char* name;
        const char* file;
        std::string text;
        int line;                    // the cut line
        bool (*unchanged)(const std::string& file);  // the tail left the result as without it
    } cases[] = {
        {"OBJ comment", "m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + longComment("# ", "f 1 2 3"), 4,
         [](const std::string& file) {
             Model model;
             loadModel(model, LoadContext(), file);
             return model.meshCount == 0;
         }},
        {"MTL comment", "lib.mtl", "newmtl a\n" + longComment("# ", "map_Kd " + texture), 2,
         [](const std::string& file) {
             writeText("./user.obj", "mtllib " + file + "\nusemtl a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
             Model model;
             loadModel(model, LoadContext(), "user.obj");
             return model.meshCount == 1 && model.meshes[0].hasDiffuse == 0;
         }},
        {"scene comment", "scene.txt", "nummodels 1\n" + longComment("// ", "nummodels 3"), 2,
         [](const std::string& file) {
             scene = Scene();
             loadSceneFile(file.c_str());
             return scene.modelCount == 1;
         }},
        {"ASE comment", "m.ase", longComment("*COMMENT \"", "*GEOMOBJECT {"), 1,
         [](const std::string& file) {
             Model model;
             readAse(model, {file});
             return model.meshCount == 0;
         }},
        {"MD5 anim comment", "a.md5anim", "numchannels 1\n" + longComment("// ", "numchannels 4"), 2,
         [](const std::string& file) {
             Animation* a = loadAnimation(LoadContext(), file);
             const bool unchanged = a && a->channelCount == 1;
             freeAnimation(a);
             return unchanged;
         }},
    };
    for (const auto& c : cases) {
        const std::string file = std::string("./") + c.file;
        writeText(file, c.text);
        const size_t mark = logLength();
        EXPECT_TRUE(c.unchanged(file)) << c.name;
        EXPECT_NE(logSince(mark).find(file + ": 1 line longer than 4095 characters cut (the first is line " +
                                      std::to_string(c.line) + ")"),
                  std::string::npos)
            << c.name << "\n" << logSince(mark);
    }
}

TEST(LongLines, ALineOfExactly4095CharactersIsWholeAndManyCutLinesLogOnce)
{
    // 4095 characters and a line end (either kind) are a whole line: the next line is read as it is.
    const std::string full = std::string(4095, 'x');
    writeText("./whole.obj", "v 0 0 0\nv 1 0 0\n" + full + "\r\nv 0 1 0\n# " + full + "\n# " + full + "\nf 1 2 3\n");
    Model model;
    const size_t mark = logLength();
    readObj(model, {"./whole.obj"});
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].triangleCount, 1);
    EXPECT_NE(logSince(mark).find("./whole.obj: 2 lines longer than 4095 characters cut (the first is line 5)"),
              std::string::npos) << logSince(mark);
}
