#include "load/load.h"
#include "model/model.h"
#include "model/readers.h"

#include "model_files.h"
#include "model/textures.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

void readAseText(Model& model, const std::string& dir, const std::string& text, const char* name = "m.ase")
{
    writeText(dir + name, text);
    if (readAse(model, {dir + name})) loadModelTextures(model, dir + name, scene.basePath);
}

// A unit square of two triangles in one object; `faces` and `tfaces` are the face lines.
std::string squareObject(const std::string& faces, const std::string& tfaces, int numTVerts = 4)
{
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"square\"\n\t*MESH {\n"
                    "\t\t*MESH_NUMVERTEX 4\n\t\t*MESH_NUMFACES 2\n\t\t*MESH_VERTEX_LIST {\n"
                    "\t\t\t*MESH_VERTEX    0\t0.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX    1\t1.0\t0.0\t0.0\n"
                    "\t\t\t*MESH_VERTEX    2\t1.0\t1.0\t0.0\n\t\t\t*MESH_VERTEX    3\t0.0\t1.0\t0.0\n\t\t}\n"
                    "\t\t*MESH_FACE_LIST {\n" + faces + "\t\t}\n";
    s += "\t\t*MESH_NUMTVERTEX " + std::to_string(numTVerts) + "\n\t\t*MESH_TVERTLIST {\n"
         "\t\t\t*MESH_TVERT 0\t0.0\t0.0\t0.0\n\t\t\t*MESH_TVERT 1\t1.0\t0.0\t0.0\n"
         "\t\t\t*MESH_TVERT 2\t1.0\t1.0\t0.0\n\t\t\t*MESH_TVERT 3\t0.0\t1.0\t0.0\n\t\t}\n"
         "\t\t*MESH_NUMTVFACES 2\n\t\t*MESH_TFACELIST {\n" + tfaces + "\t\t}\n\t}\n";
    return s + "}\n";
}

const std::string twoFaces =
    "\t\t\t*MESH_FACE    0:    A:    0 B:    1 C:    2 AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n"
    "\t\t\t*MESH_FACE    1:    A:    0 B:    2 C:    3 AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n";

}  // namespace

TEST(FindKeyword, KeywordWithABlankAnywhereButNotLongerWords)
{
    struct Case { const char* line; const char* keyword; int position; };  // -1: none
    const Case cases[] = {
        {"\t*MESH_VERTEX    0\t1.0", "*MESH_VERTEX ", 1},
        {"\t*MESH_VERTEX\t0\t1.0", "*MESH_VERTEX ", 1},
        {"\t*MESH_VERTEX_LIST {", "*MESH_VERTEX ", -1},
        {"\t*MESH_VERTEXNORMAL 0 1 2 3", "*MESH_VERTEX ", -1},
        {"*MATERIAL_REF 0", "*MATERIAL ", -1},
        {"\t*MATERIAL_COUNT 2", "*MATERIAL ", -1},
        {"\t\t*SUBMATERIAL 0 {", "*MATERIAL ", -1},
        {"*MESH_FACE 0: A: 0 *MESH_MTLID 1", "*MESH_MTLID ", 19},
        // The blank form anywhere comes before a tab form earlier in the line.
        {"*BITMAP\tx *BITMAP y", "*BITMAP ", 10},
        {"", "*GEOMOBJECT ", -1},
        // Any blank ends a keyword but the line feed, which ends its line.
        {"\t*MESH_VERTEX\f0", "*MESH_VERTEX ", 1},
        {"*MESH_VERTEX\v0", "*MESH_VERTEX ", 0},
        {"*GEOMOBJECT\r{", "*GEOMOBJECT ", 0},
        {"*GEOMOBJECT\n", "*GEOMOBJECT ", -1},
        {"*MESH_FACE\n*MESH_FACE\f", "*MESH_FACE ", 11},
    };
    for (const Case& c : cases) {
        const char* found = findKeyword(c.line, c.keyword);
        EXPECT_EQ(found ? int(found - c.line) : -1, c.position) << c.line;
    }
}

// The one-pass search the reader uses finds exactly what findKeyword finds, keyword by keyword.
TEST(FindKeyword, OnePassSearchAgreesWithFindKeywordOnMixedLines)
{
    const char* keywords[] = {"*GEOMOBJECT ", "*MATERIAL ", "*BITMAP ", "*MATERIAL_REF ", "*MESH_NUMVERTEX ",
                              "*MESH_NUMFACES ", "*MESH_NUMTVERTEX ", "*MESH_NUMTVFACES ", "*MESH_VERTEX ",
                              "*MESH_TVERT ", "*MESH_FACE ", "*MESH_TFACE ", "*MAP_DIFFUSE "};
    const char* pieces[] = {"*MESH_VERTEX", "*MESH_VERTEX_LIST", "*MATERIAL", "*MATERIAL_REF", "*SUBMATERIAL",
                            "*MESH_FACE", "*MESH_TFACE", "*MESH_TVERT", "*MESH_TVERTLIST", "*BITMAP", "**",
                            "*GEOMOBJECT", "*MESH_NUMTVFACES", "*MESH_NUMTVERTEX", "x*MESH_NUMFACES", "0:",
                            "\"a b\"", "*", "*MESH_NUMVERTEX", "{", "}", "1.5", "*MAP_DIFFUSE", "*MAP_DIFFUSEX"};
    const char* gaps[] = {" ", "\t", "", "  ", "\n", "\r"};
    std::mt19937 random(11);
    for (int n = 0; n < 3000; n++) {
        std::string line = "\t";
        const int parts = 1 + int(random() % 6);
        for (int i = 0; i < parts; i++) {
            line += pieces[random() % std::size(pieces)];
            line += gaps[random() % std::size(gaps)];
        }
        uint32_t expected = 0;
        for (size_t k = 0; k < std::size(keywords); k++)
            if (findKeyword(line.c_str(), keywords[k])) expected |= 1u << k;
        ASSERT_EQ(findKeywords(line.c_str()), expected) << "[" << line << "]";
    }
}

// Every blank of the C locale separates keywords and numbers as a blank or a tab does: the square
// with its blanks and tabs turned into other blanks is the same model, and its record count (which
// caps the declared counts) sees the same records.
TEST(ReadAse, EveryBlankSeparatesAsABlankDoes)
{
    const std::string dir = freshDir("ase_blanks");
    const std::string text = squareObject(twoFaces, "\t\t\t*MESH_TFACE 0\t0\t1\t2\n\t\t\t*MESH_TFACE 1\t3\t1\t1\n");
    Model expected;
    readAseText(expected, dir, text, "plain.ase");
    ASSERT_EQ(expected.meshCount, 1);
    ASSERT_EQ(expected.meshes[0].triangleCount, 2);
    for (char blank : {'\v', '\f', '\r'}) {
        std::string other = text;
        for (char& c : other)
            if (c == ' ' || c == '\t') c = blank;
        Model model;
        readAseText(model, dir, other, "blanks.ase");
        ASSERT_EQ(model.meshCount, 1) << int(blank);
        EXPECT_EQ(model.meshes[0].vertexCount, expected.meshes[0].vertexCount) << int(blank);
        EXPECT_EQ(corners(model, 0), corners(expected, 0)) << int(blank);
        ASSERT_EQ(model.meshes[0].staticCorners.size(), expected.meshes[0].staticCorners.size());
        EXPECT_EQ(std::memcmp(model.meshes[0].staticCorners.data(), expected.meshes[0].staticCorners.data(),
                              expected.meshes[0].staticCorners.size() * sizeof(Corner)), 0) << int(blank);
    }
}

// A small file is read in a block no larger than itself, for its record count and for its lines:
// it reads within 4 MiB more address space than the process had.
TEST(ReadAse, ASmallFileReadsInASmallBlock)
{
    const std::string path = freshDir("ase_memory") + "square.ase";
    writeText(path, squareObject(twoFaces, ""));
    EXPECT_EQ(endWithin(size_t(4) << 20, [&] {
                  Model model;
                  readAse(model, {path});
                  return model.meshCount == 1 && model.meshes[0].triangleCount == 2;
              }),
              "");
}

TEST(ReadAse, SquareWithSharedCoordinatesKeepsItsFourVertices)
{
    Model model;
    const std::string dir = freshDir("ase_square");
    readAseText(model, dir,
                squareObject(twoFaces, "\t\t\t*MESH_TFACE 0\t0\t1\t2\n\t\t\t*MESH_TFACE 1\t0\t2\t3\n"));
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].meshPresent, 1);
    EXPECT_EQ(model.boneCount, 0);
    EXPECT_EQ(model.meshes[0].vertexCount, 4);
    ASSERT_EQ(model.meshes[0].triangleCount, 2);
    EXPECT_EQ(corners(model, 0), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    // No change of axes; static corners carry the vertex positions and the texture vertices.
    EXPECT_EQ(model.meshes[0].staticCorners[4].position[0], 1.0f);
    EXPECT_EQ(model.meshes[0].staticCorners[4].position[1], 1.0f);
    EXPECT_EQ(model.meshes[0].staticCorners[5].u, 0.0f);
    EXPECT_EQ(model.meshes[0].staticCorners[5].v, 1.0f);
    EXPECT_EQ(model.meshes[0].vertices[2].u, 1.0f);
    EXPECT_EQ(model.meshes[0].vertices[2].v, 1.0f);
}

// Each corner keeps the first coordinates it got; every differing use appends a vertex, compared
// with the corner vertex's own coordinates only, so two equal later uses append two vertices.
TEST(ReadAse, DifferingCoordinatesAppendAVertexEachTime)
{
    Model model;
    const std::string dir = freshDir("ase_seams");
    readAseText(model, dir,
                squareObject(twoFaces, "\t\t\t*MESH_TFACE 0\t0\t1\t2\n\t\t\t*MESH_TFACE 1\t3\t1\t1\n"));
    ASSERT_EQ(model.meshCount, 1);
    // Face 1: vertex 0 gets tvert 3 (differs from 0's (0,0)): vertex 4; vertex 2 gets tvert 1 (differs from
    // its (1,1)): vertex 5; vertex 3 is unused so far and takes tvert 1.
    EXPECT_EQ(model.meshes[0].vertexCount, 6);
    EXPECT_EQ(corners(model, 0), (std::vector<int32_t>{0, 1, 2, 4, 5, 3}));
    EXPECT_EQ(model.meshes[0].positions[3 * 4 + 0], 0.0f);
    EXPECT_EQ(model.meshes[0].vertices[4].v, 1.0f);
    EXPECT_EQ(model.meshes[0].positions[3 * 5 + 1], 1.0f);
    EXPECT_EQ(model.meshes[0].vertices[5].u, 1.0f);
    EXPECT_EQ(model.meshes[0].vertices[3].u, 1.0f);

    // Without texture faces every vertex and corner keeps u = v = 0.
    Model bare;
    readAseText(bare, dir, squareObject(twoFaces, ""), "bare.ase");
    EXPECT_EQ(bare.meshes[0].vertexCount, 4);
    for (const Corner& c : bare.meshes[0].staticCorners) EXPECT_EQ(c.u + c.v, 0.0f);
    for (const Vertex& v : bare.meshes[0].vertices) EXPECT_EQ(v.u + v.v, 0.0f);
}

// Real files declare fewer vertices than they list; every index outside its declared count is
// ignored, and nothing is read or written outside an array.
TEST(ReadAse, IndicesOutsideTheirDeclaredCountsAreIgnored)
{
    Model model;
    const std::string dir = freshDir("ase_bounds");
    const std::string faces =
        "\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2\n"
        "\t\t\t*MESH_FACE 1: A: 0 B: 9 C: 3\n"    // vertex 9 not declared: face 1 keeps 0, 0, 0
        "\t\t\t*MESH_FACE 7: A: 0 B: 1 C: 2\n"    // face 7 not declared
        "\t\t\t*MESH_VERTEX 4\t5.0\t5.0\t5.0\n"   // vertex 4 not declared
        "\t\t\t*MESH_FACE -1: A: 0 B: 1 C: 2\n";
    const std::string tfaces =
        "\t\t\t*MESH_TFACE 0\t0\t1\t8\n"          // texture vertex 8 not declared
        "\t\t\t*MESH_TFACE 5\t0\t1\t2\n"
        "\t\t\t*MESH_TVERT 6\t0.5\t0.5\t0.0\n";
    readAseText(model, dir, squareObject(faces, tfaces));
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].vertexCount, 4);
    EXPECT_EQ(corners(model, 0), (std::vector<int32_t>{0, 1, 2, 0, 0, 0}));
    for (const Vertex& v : model.meshes[0].vertices) EXPECT_EQ(v.u + v.v, 0.0f);

    // Lines before the first object, and texture faces with no texture vertices, change nothing.
    Model early;
    readAseText(early, dir,
                "*MESH_NUMVERTEX 3\n*MESH_VERTEX 0 1 1 1\n" +
                    squareObject(twoFaces, "\t\t\t*MESH_TFACE 0\t0\t1\t2\n", 0),
                "early.ase");
    ASSERT_EQ(early.meshCount, 1);
    EXPECT_EQ(early.meshes[0].vertexCount, 4);
    EXPECT_EQ(early.meshes[0].vertices[1].u, 0.0f);
}

TEST(ReadAse, FacesWithoutVerticesAndOversizedCountsAreCutWithALogLine)
{
    const std::string dir = freshDir("ase_cut");
    Model model;
    size_t mark = logLength();
    readAseText(model, dir, "*GEOMOBJECT {\n*MESH_NUMFACES 2\n*MESH_FACE 0: A: 0 B: 0 C: 0\n}\n");
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].triangleCount, 0);
    EXPECT_TRUE(model.meshes[0].staticCorners.empty());
    EXPECT_NE(logSince(mark).find("triangles without vertices left out: 2 "), std::string::npos);

    // Two billion vertices claimed in a file of a few dozen bytes.
    Model huge;
    mark = logLength();
    readAseText(huge, dir, "*GEOMOBJECT {\n*MESH_NUMVERTEX 2000000000\n*MESH_NUMTVERTEX 2000000000\n}\n", "huge.ase");
    ASSERT_EQ(huge.meshCount, 1);
    EXPECT_LT(huge.meshes[0].vertexCount, 100);
    EXPECT_NE(logSince(mark).find("counts declared larger than the file can hold"), std::string::npos);
}

// Counts far beyond the records a padded file gives are read as the records given, so memory
// follows what the file holds; the padding makes every count one the file's size could hold.
TEST(ReadAse, DeclaredCountsAreHeldToTheRecordsTheObjectGives)
{
    const std::string dir = freshDir("ase_padded");
    std::string object = squareObject(twoFaces, "\t\t\t*MESH_TFACE 0\t0\t1\t2\n\t\t\t*MESH_TFACE 1\t0\t2\t3\n");
    for (const char* count : {"*MESH_NUMVERTEX 4", "*MESH_NUMFACES 2", "*MESH_NUMTVERTEX 4", "*MESH_NUMTVFACES 2"}) {
        const std::string keyword = std::string(count).substr(0, std::string(count).find(' '));
        object.replace(object.find(count), std::strlen(count), keyword + " 50000");
    }
    Model model;
    const size_t mark = logLength();
    readAseText(model, dir, object + std::string(2'500'000, '\n'));
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].vertexCount, 4);
    EXPECT_EQ(model.meshes[0].triangleCount, 2);
    EXPECT_EQ(model.meshes[0].vertices[2].u, 1.0f);
    EXPECT_NE(logSince(mark).find("counts declared larger than the object's records, cut to them: 4 in " + dir),
              std::string::npos) << logSince(mark);
}

TEST(ReadAse, MaterialBitmapTexturesItsObjects)
{
    const std::string dir = freshDir("ase_materials");
    writeSolidTga(dir + "maps/crate.tga", 1, 1, {9, 8, 7});
    writeSolidTga(dir + "maps/crate_local.tga", 1, 1, {128, 128, 255});
    const std::string materials =
        "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 2\n"
        "\t*MATERIAL 0 {\n\t\t*MAP_DIFFUSE {\n\t\t\t*BITMAP \"" + dir + "maps\\missing.tga\"\n"
        "\t\t\t*BITMAP \"" + dir + "maps\\crate.tga\"\n\t\t}\n\t}\n"
        "\t*MATERIAL 1 {\n\t}\n}\n";
    std::string objects;
    for (const char* ref : {"0", "1", "5"}) {
        std::string object = squareObject(twoFaces, "");
        objects += object.insert(object.find('\n') + 1, std::string("\t*MATERIAL_REF ") + ref + "\n");
    }
    Model model;
    readAseText(model, dir, materials + objects);
    ASSERT_EQ(model.meshCount, 3);
    EXPECT_EQ(meshFlags(model, &Mesh::hasDiffuse), (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(meshFlags(model, &Mesh::hasLocalMap), (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(model.meshes[0].diffuseImage.pixels, (std::vector<uint8_t>{9, 8, 7}));

    Model missing;
    const size_t mark = logLength();
    readAse(missing, {dir + "none.ase"});
    EXPECT_EQ(missing.meshCount, 0);
    EXPECT_EQ(logSince(mark), "cannot open file: " + dir + "none.ase\n");
}

// A material's picture is the bitmap of its diffuse map, wherever its other maps' bitmaps stand; a
// material whose bitmaps all sit in other maps is textured with its last one.
TEST(ReadAse, TheDiffuseMapsBitmapTexturesTheMaterial)
{
    const std::string dir = freshDir("ase_diffuse");
    const struct { const char* name; uint8_t red; } pictures[] = {{"wall", 10}, {"glow", 20}, {"mask", 30}, {"bump", 40}};
    for (auto p : pictures) writeSolidTga(dir + "maps/" + p.name + ".tga", 1, 1, {p.red, 0, 0});
    auto map = [&](const char* kind, const char* picture) {
        return std::string("\t\t*MAP_") + kind + " {\n\t\t\t*MAP_NAME \"" + picture + " {1}\"\n\t\t\t*BITMAP \"" + dir +
               "maps\\" + picture + ".tga\"\n\t\t}\n";
    };
    const struct { std::string maps; uint8_t red; } materials[] = {
        {map("DIFFUSE", "wall") + map("SELFILLUM", "glow"), 10},  // glow after the diffuse map
        {map("OPACITY", "mask") + map("DIFFUSE", "wall") + map("BUMP", "bump"), 10},
        {map("SELFILLUM", "glow") + map("OPACITY", "mask"), 30},  // no diffuse map: the last bitmap
        {"\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_CLASS \"Mix\"\n" + map("GENERIC", "bump") + "\t\t}\n" + map("SELFILLUM", "glow"),
         40},  // a bitmap of a map nested in the diffuse map is the diffuse one
    };
    std::string text = "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 4\n";
    for (size_t i = 0; i < std::size(materials); i++)
        text += "\t*MATERIAL " + std::to_string(i) + " {\n" + materials[i].maps + "\t}\n";
    text += "}\n";
    for (size_t i = 0; i < std::size(materials); i++) {
        std::string object = squareObject(twoFaces, "");
        text += object.insert(object.find('\n') + 1, "\t*MATERIAL_REF " + std::to_string(i) + "\n");
    }
    Model model;
    readAseText(model, dir, text);
    ASSERT_EQ(model.meshCount, int(std::size(materials)));
    for (int m = 0; m < model.meshCount; m++) {
        ASSERT_EQ(model.meshes[m].hasDiffuse, 1) << m;
        EXPECT_EQ(model.meshes[m].diffuseImage.pixels, (std::vector<uint8_t>{materials[m].red, 0, 0})) << m;
    }
}

TEST(ReadAse, SamplePropLoadsWithSeamsAndItsTextures)
{
    scene.basePath = std::string(KESTRANE_SOURCE_DIR) + "/samples/";
    Model model;
    loadModel(model, sceneLoadContext(), "models\\prop\\prop.ase");
    scene.basePath.clear();
    ASSERT_EQ(model.meshCount, 1);
    EXPECT_EQ(model.meshes[0].triangleCount, 12);
    EXPECT_GT(model.meshes[0].vertexCount, 8);  // faces with their own texture corners split the box's corners
    EXPECT_EQ(model.meshes[0].hasDiffuse, 1);
    EXPECT_EQ(model.meshes[0].hasSpecular, 1);
    EXPECT_EQ(model.meshes[0].hasLocalMap, 1);
}
