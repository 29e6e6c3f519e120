#include "load/load.h"
#include "model/model.h"

#include "model_files.h"
#include "model/readers.h"
#include "model/textures.h"
#include "scene/scene.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <random>
#include <cstring>
#include <cstdlib>
#include <filesystem>

namespace {

// Loads OBJ text written to dir/name; the model is left as the reader and the texture search hand
// it on to the completion.
void readObjText(Model& model, const std::string& dir, const std::string& text, const char* name = "m.obj")
{
    writeText(dir + name, text);
    if (readObj(model, {dir + name})) loadModelTextures(model, dir + name, scene.basePath);
}

// The static corners' positions, as (x, y, z) per corner.
std::vector<float> cornerPositions(const Model& model, int m)
{
    std::vector<float> p;
    for (const Corner& c : model.meshes[m].staticCorners) p.insert(p.end(), c.position, c.position + 3);
    return p;
}

}  // namespace

TEST(ReadObj, PositionsTurnToModelAxesAndFacesBecomeFans)
{
    Model model;
    const std::string dir = freshDir("obj_fan");
    readObjText(model, dir,
                "v 1 2 3\r\nv 4 5 6\r\nv 7 8 9\r\nv 10 11 12\r\nv 13 14 15\r\n"
                "vt 0.5 0.25\r\nvt 1 1\r\nvn 0 0 1\r\n"
                "f 1/1 2/2 3/1/1 4//1 5\r\n");
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.boneCount, 0);
    EXPECT_EQ(model.meshes[0].meshPresent, 1);
    ASSERT_EQ(model.meshes[0].triangleCount, 3);  // a pentagon: (1,2,3), (1,3,4), (1,4,5)
    EXPECT_EQ(cornerPositions(model, 0),
              (std::vector<float>{1, -3, 2, 4, -6, 5, 7, -9, 8, 1, -3, 2, 7, -9, 8, 10, -12, 11, 1, -3, 2, 10, -12,
                                  11, 13, -15, 14}));
    // Texture coordinates as the file gives them (v not flipped); none for p//n and bare p.
    EXPECT_EQ(model.meshes[0].staticCorners[0].u, 0.5f);
    EXPECT_EQ(model.meshes[0].staticCorners[0].v, 0.25f);
    EXPECT_EQ(model.meshes[0].staticCorners[1].u, 1.0f);
    EXPECT_EQ(model.meshes[0].staticCorners[5].u, 0.0f);
    EXPECT_EQ(model.meshes[0].staticCorners[8].v, 0.0f);
    EXPECT_EQ(model.meshes[0].vertexCount, 5);
    EXPECT_EQ(corners(model, 0), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    EXPECT_EQ(model.meshes[0].positions[3 * 3 + 1], -12.0f);
    EXPECT_EQ(model.meshes[0].vertices[0].weightCount, 0);
}

// Keywords count only as a line's first word: these lines read as nothing.
TEST(ReadObj, KeywordsInsideCommentsAndNamesAreNotLines)
{
    Model model;
    const std::string dir = freshDir("obj_comments");
    readObjText(model, dir,
                "# nbv = 1-144\n# End of file v 9 9 9\n"
                "  v 0 0 0\nv 1 0 0\n\tv 0 1 0\nv 0 0 1\n"
                "g my f group\no the v object\nusemtl with f inside\n"
                "f -3 -2 -1\n# f 1 2 3\n");
    ASSERT_EQ(model.meshCount, 1);
    ASSERT_EQ(model.meshes[0].triangleCount, 1);
    // -3 -2 -1 after four positions: positions 2, 3, 4 (1-based).
    EXPECT_EQ(cornerPositions(model, 0), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, -1, 0}));
}

// Faces before the first "usemtl" and those after it are mesh 0; each later "usemtl" is the next
// mesh; the count of meshes is the "usemtl" lines plus one, the last mesh without faces.
TEST(ReadObj, FacesBeforeTheFirstMaterialStayInMeshZero)
{
    Model model;
    const std::string dir = freshDir("obj_groups");
    readObjText(model, dir,
                "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                "f 1 2 3\nusemtl a\nf 1 2 4\nf 2 3 4\nusemtl b\nf 1 3 4\n");
    ASSERT_EQ(model.meshCount, 3);
    EXPECT_EQ(model.meshes[0].triangleCount, 3);
    EXPECT_EQ(model.meshes[1].triangleCount, 1);
    EXPECT_EQ(model.meshes[2].triangleCount, 0);
    for (int m = 0; m < 3; m++) EXPECT_EQ(model.meshes[m].meshPresent, 1);
    // Mesh 0 keeps its first face; nothing zero-filled at its end.
    EXPECT_EQ(cornerPositions(model, 0),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0}));

    Model plain;
    readObjText(plain, dir, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 3 2 1\n", "plain.obj");
    EXPECT_EQ(plain.meshCount, 1);
    EXPECT_EQ(plain.meshes[0].triangleCount, 2);
    EXPECT_EQ(plain.meshes[0].hasDiffuse, 0);
}

TEST(ReadObj, UnreadableFacesAreLeftOutWithOneLogLine)
{
    Model model;
    const std::string dir = freshDir("obj_badfaces");
    const size_t mark = logLength();
    readObjText(model, dir,
                "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                "f 1 2\n"        // two references
                "f 1 2 4\n"      // position 4 not read yet
                "f 1 2 3 5\n"    // one bad reference spoils the polygon
                "f 0 1 2\n"      // 0 is no index
                "f 1 2 x\n"      // no number
                "f 1/7 2/-9 3\n"  // texture references outside: u = v = 0, face kept
                "v 0 0 1\n");
    ASSERT_EQ(model.meshCount, 1);
    ASSERT_EQ(model.meshes[0].triangleCount, 1);
    EXPECT_EQ(model.meshes[0].staticCorners[0].u, 0.0f);
    const std::string log = logSince(mark);
    EXPECT_NE(log.find("faces left out"), std::string::npos);
    EXPECT_NE(log.find(": 5 in "), std::string::npos) << log;
    EXPECT_EQ(log.find("faces left out"), log.rfind("faces left out"));
}

// Every blank of the C locale separates tokens where a space does: the same file with its spaces
// turned into other blanks gives the same model, and a form feed or vertical tab where a reference
// may start (the four bytes "f \f " among them) neither ends the face nor stalls the reader.
TEST(ReadObj, EveryBlankSeparatesTokensAsASpaceDoes)
{
    alarm(20);  // a reader that loops forever ends this test's program instead of hanging it
    const std::string dir = freshDir("obj_blanks");
    // Faces of blanks only: no reference, left out.
    for (const char* text : {"f \f ", "v 0 0 0\nf \v\nf\f\n", "f \f\v\t\r\n"}) {
        Model model;
        const size_t mark = logLength();
        readObjText(model, dir, text, "empty.obj");
        EXPECT_EQ(model.meshCount, 1) << text;
        EXPECT_EQ(model.meshes.at(0).triangleCount, 0);
        EXPECT_NE(logSince(mark).find("faces left out"), std::string::npos) << text;
    }
    const std::string spaced =
        "v 0 0 0\nv 1 0 0 \nv 0 1 0\nv 0 0 1\nvt 0.5 0.25\nusemtl  a\nf 1/1 2/1 3 4/1 \nf 1 2 3\n";
    Model expected;
    readObjText(expected, dir, spaced, "spaced.obj");
    ASSERT_EQ(expected.meshCount, 1);
    ASSERT_EQ(expected.meshes[0].triangleCount, 3);
    for (const char* blank : {"\t", "\v", "\f", "\r", " \f ", "\t\v", "\f\f"}) {
        std::string text;
        for (char c : spaced) text += c == ' ' ? std::string(blank) : std::string(1, c);
        Model model;
        readObjText(model, dir, text, "blanks.obj");
        const std::string shown =
            "blank " + std::to_string(int(blank[0])) + " of length " + std::to_string(std::strlen(blank));
        ASSERT_EQ(model.meshCount, 1) << shown;
        EXPECT_EQ(model.meshes[0].name, "a") << shown;
        EXPECT_EQ(corners(model, 0), corners(expected, 0)) << shown;
        EXPECT_EQ(cornerPositions(model, 0), cornerPositions(expected, 0)) << shown;
        EXPECT_EQ(model.meshes[0].staticCorners[0].v, 0.25f) << shown;
    }
    alarm(0);
}

// What the reader holds follows what the file holds, not its size, in a child process held to a
// little more address space than it had: 256 MiB that are one triangle and a comment running on
// through a sparse hole read within 128 MiB (the reader's block is 16 MiB), and a small file within
// 4 MiB (its block is no larger than the file).
TEST(ReadObj, MemoryFollowsWhatTheFileHoldsNotItsSize)
{
    const std::string dir = freshDir("obj_memory");
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    writeText(dir + "comment.obj", triangle + "# ");
    std::filesystem::resize_file(dir + "comment.obj", std::uintmax_t(256) << 20);
    writeText(dir + "small.obj", triangle);
    for (const auto& [name, headroom] :
         {std::pair{"comment.obj", size_t(128) << 20}, std::pair{"small.obj", size_t(4) << 20}}) {
        const std::string path = dir + name;
        EXPECT_EQ(endWithin(headroom, [&] {
                      Model model;
                      readObj(model, {path});
                      return model.meshCount == 1 && model.meshes[0].triangleCount == 1;
                  }),
                  "")
            << name;
    }
    std::filesystem::remove(dir + "comment.obj");
}

TEST(ReadObj, CornersShareAVertexOnlyWithEqualPositionAndCoordinates)
{
    Model model;
    const std::string dir = freshDir("obj_vertices");
    readObjText(model, dir,
                "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\n"  // position 4 equals position 2
                "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0.5\n"
                "f 1/1 2/2 3/3\n"
                "f 3/3 2/2 1/4\n"   // 3 and 2 shared, 1 with other coordinates: a new vertex
                "f 4/2 3/3 1/1\n"); // position 4 with the coordinates of 2: a vertex of its own, but
                                    // its corner refers to the first vertex with equal values
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].vertexCount, 5);
    EXPECT_EQ(corners(model, 0), (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 1, 2, 0}));
    EXPECT_EQ(model.meshes[0].vertices[3].u, 0.5f);
    EXPECT_EQ(model.meshes[0].positions[3 * 4 + 0], 1.0f);
}

// Vertices built with a hash must equal those of the plain rule: a corner starts a vertex unless an
// earlier vertex-starting corner has its position index and exactly its u, v; each corner refers
// to the first vertex whose u, v and position equal its own.
TEST(ReadObj, VertexBuildMatchesThePlainRuleOnARandomMesh)
{
    // Many positions with few coordinates each, and few positions with many coordinates each
    // (more than a position's short list holds).
    for (const auto& [positions, coordinates] : {std::pair{40, 6}, std::pair{3, 25}}) {
    std::mt19937 random(7);
    std::string text;
    for (int i = 0; i < positions; i++)  // few distinct values, so positions have twins
        text += "v " + std::to_string(random() % 3) + " " + std::to_string(random() % 3) + " -0\n";
    for (int i = 0; i < coordinates; i++)  // some equal pairs among them
        text += "vt " + std::to_string(i % 13) + " 0." + std::to_string(random() % 2) + "\n";
    std::vector<int> refs;
    for (int f = 0; f < 300; f++) {
        text += "f";
        for (int c = 0; c < 3; c++) {
            int p = int(random() % positions) + 1, t = int(random() % coordinates) + 1;
            refs.insert(refs.end(), {p - 1, t - 1});
            text += " " + std::to_string(p) + "/" + std::to_string(t);
        }
        text += "\n";
    }
    Model model;
    const std::string dir = freshDir("obj_random");
    readObjText(model, dir, text);
    ASSERT_EQ(model.meshCount, 1);

    // The plain rule, straight from its words.
    struct Started { int position; float u, v; };
    std::vector<Started> started;
    std::vector<const Corner*> startCorner;
    for (size_t i = 0; i < refs.size() / 2; i++) {
        const Corner& c = model.meshes[0].staticCorners[i];
        bool found = false;
        for (const Started& s : started) found = found || (s.position == refs[i * 2] && s.u == c.u && s.v == c.v);
        if (!found) {
            started.push_back({refs[i * 2], c.u, c.v});
            startCorner.push_back(&c);
        }
    }
    ASSERT_EQ(model.meshes[0].vertexCount, int(started.size()));
    for (size_t i = 0; i < refs.size() / 2; i++) {
        const Corner& c = model.meshes[0].staticCorners[i];
        int first = -1;
        for (size_t v = 0; v < startCorner.size() && first < 0; v++) {
            const Corner& s = *startCorner[v];
            if (s.u == c.u && s.v == c.v && s.position[0] == c.position[0] && s.position[1] == c.position[1] &&
                s.position[2] == c.position[2])
                first = int(v);
        }
        ASSERT_EQ(model.meshes[0].triangles[i / 3].corners[i % 3], first) << "corner " << i;
    }
    }
}

TEST(ReadObj, MaterialLibraryGivesEachMeshItsDiffuseMap)
{
    const std::string dir = freshDir("obj_materials");
    writeSolidTga(dir + "textures/stone.tga", 1, 1, {1, 2, 3});
    writeSolidTga(dir + "textures/wood.tga", 1, 1, {4, 5, 6});
    writeSolidTga(dir + "textures/wood_s.tga", 1, 1, {7, 8, 9});
    writeText(dir + "Scene.MTL",
              "# newmtl ghost\nnewmtl stone\nKd 1 1 1\nmap_Kd textures\\stone.tga\n"
              "newmtl plain\nKd 1 0 0\n"      // no map of its own: the search runs on into the next block
              "newmtl wood\nmap_Kd textures/wood.tga\n");
    Model model;
    const size_t mark = logLength();
    readObjText(model, dir,
                "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                "usemtl stone\nf 1 2 3\nusemtl wood\nf 1 2 3\nusemtl plain\nf 1 2 3\nusemtl ghost\nf 1 2 3\n");
    ASSERT_EQ(model.meshCount, 4);
    EXPECT_EQ(meshFlags(model, &Mesh::hasDiffuse), (std::vector<uint8_t>{1, 1, 1, 0}));
    EXPECT_EQ(meshFlags(model, &Mesh::hasSpecular), (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(model.meshes[0].diffuseImage.pixels, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(model.meshes[2].diffuseImage.pixels, (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(logSince(mark), "");

    // Without the library every "usemtl" line says so.
    Model lost;
    const size_t lostMark = logLength();
    readObjText(lost, dir, "mtllib none.mtl\nv 0 0 0\nusemtl a\nusemtl b\n", "lost.obj");
    EXPECT_EQ(lost.meshCount, 2);
    const std::string line = "couldn\xC2\xB4t open material library for this obj-file: " + dir + "none.mtl\n";
    EXPECT_EQ(logSince(lostMark), line + line);
}

TEST(ReadObj, MissingFileIsLoggedAndLeavesNoMesh)
{
    Model model;
    const size_t mark = logLength();
    readObj(model, {"no/such/file.obj"});
    EXPECT_EQ(model.meshCount, 0);
    EXPECT_EQ(logSince(mark), "cannot open file: no/such/file.obj\n");

    Model empty;
    const std::string dir = freshDir("obj_empty");
    readObjText(empty, dir, "# nothing here\nv 1 2 3\n");
    EXPECT_EQ(empty.meshCount, 0);
}

TEST(ReadObj, SampleFloorLoadsTexturedUnderTheBasePath)
{
    scene.basePath = std::string(KESTRANE_SOURCE_DIR) + "/samples/";
    Model model;
    loadModel(model, sceneLoadContext(), "models\\floor\\floor.obj");
    scene.basePath.clear();
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].triangleCount, 32);  // 16 quads as fans
    EXPECT_EQ(model.meshes[0].vertexCount, 25);
    EXPECT_EQ(model.meshes[0].hasDiffuse, 1);
    EXPECT_EQ(model.meshes[0].hasHeightMap, 1);
    // The floor lies in the model's z = 0 plane (OBJ y up becomes z up).
    for (const Corner& c : model.meshes[0].staticCorners) EXPECT_EQ(c.position[2], 0.0f);
    // floor.tga is stored top row first; read, row 0 is the bottom: grout there at column 5, a dark
    // tile in the top row.
    const std::vector<uint8_t>& pixels = model.meshes[0].diffuseImage.pixels;
    EXPECT_EQ(pixels[(0 * 128 + 5) * 3], 70);
    EXPECT_EQ(pixels[(127 * 128 + 5) * 3], 120);
}

// Positions are read as "%f" reads them, to the last bit, whatever the spelling of the number.
TEST(ReadObj, NumbersReadAsTheStandardConversionReadsThem)
{
    const char* numbers[] = {"0.1", "-0.1", "1e-3", "3.4028235e38", "1e39", "1e-50", "1.17549435e-38", "+2.5",
                             "0x1.8p1", "-0", ".5", "5.", "123456789012345678", "0.30000001192092896", "7e",
                             "inf", "-nan", "2.5x"};
    const std::string dir = freshDir("obj_numbers");
    for (size_t i = 0; i < std::size(numbers); i++) {
        Model one;
        readObjText(one, dir, std::string("v ") + numbers[i] + " 0 0\nf 1 1 1\n", "one.obj");
        ASSERT_EQ(one.meshes.at(0).triangleCount, 1) << numbers[i];
        const float expected = std::strtof(numbers[i], nullptr);
        const float got = one.meshes[0].staticCorners[0].position[0];
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << numbers[i];
        } else {
            EXPECT_EQ(std::memcmp(&got, &expected, 4), 0) << numbers[i] << " " << got << " " << expected;
        }
    }
}

static std::array<float, 3> colourOf(const Mesh& mesh) { return {mesh.colour[0], mesh.colour[1], mesh.colour[2]}; }

// A material's other maps come from its own block with their options skipped; a material without
// map_Kd keeps its Kd colour (clamped to 0..1), one with a map draws its texture in white.
TEST(ReadObj, MaterialMapsAndKdColour)
{
    const std::string dir = freshDir("obj_maps");
    writeText(dir + "m.mtl",
              "newmtl painted\nKd 0.8 0.25 1.5\nmap_Ks -s 1 1 1 -o 0.5 shine.png\nbump -bm 0.5 -clamp on dents.tga\n"
              "map_d -imfchan r mask.png\n"
              "newmtl textured\nKd 0.1 0.2 0.3\nmap_Kd skin.tga\nmap_Bump rough.jpg\n"
              "newmtl dull\n");
    Model model;
    readObjText(model, dir,
                "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                "usemtl painted\nf 1 2 3\nusemtl textured\nf 1 2 3\nusemtl dull\nf 1 2 3\n");
    ASSERT_EQ(model.meshCount, 3);
    struct Expected {
        std::array<float, 3> colour;
        std::string diffuse, specular, bump, alpha;
    };
    // "painted" has no map of its own: like the diffuse map rule, the search runs on into the next
    // block's map_Kd, so it is not untextured and keeps white.
    const Expected expected[3] = {
        {{1, 1, 1}, dir + "skin.tga", dir + "shine.png", dir + "dents.tga", dir + "mask.png"},
        {{1, 1, 1}, dir + "skin.tga", "", dir + "rough.jpg", ""},
        {{1, 1, 1}, "", "", "", ""},
    };
    for (int m = 0; m < 3; m++) {
        const Mesh& mesh = model.meshes[m];
        EXPECT_EQ(colourOf(mesh), expected[m].colour) << m;
        EXPECT_EQ(mesh.material.diffuse, expected[m].diffuse) << m;
        EXPECT_EQ(mesh.material.specular, expected[m].specular) << m;
        EXPECT_EQ(mesh.material.bump, expected[m].bump) << m;
        EXPECT_EQ(mesh.material.alpha, expected[m].alpha) << m;
    }

    // Alone in its library, an untextured material has its Kd colour.
    writeText(dir + "k.mtl", "newmtl red\nKd 0.8 0.25 1.5\nnewmtl grey\n");
    Model plain;
    readObjText(plain, dir, "mtllib k.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl grey\nf 1 2 3\n", "k.obj");
    ASSERT_EQ(plain.meshCount, 2);
    EXPECT_EQ(colourOf(plain.meshes[0]), (std::array<float, 3>{0.8f, 0.25f, 1}));
    EXPECT_EQ(colourOf(plain.meshes[1]), (std::array<float, 3>{1, 1, 1}));
}
