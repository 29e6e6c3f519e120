// The MD3 reader on the fixtures tests/fixtures/md3/gen_md3.py writes: a two-frame plate played
// between its frames, a lantern whose triangles must face outwards in every frame and whose
// pictures are named as shipped game files name them, skins beside a model, and damaged copies.
#include "model_files.h"

#include "anim/animate.h"
#include "base/invsqrt.h"
#include "base/log.h"
#include "load/load.h"
#include "model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/md3/";
const std::string kLantern = kFixtures + "data/models/lantern/lantern.md3";

// The plate as the generator writes it: per frame each vertex's place.
const float plateFrames[2][6][3] = {
    {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
    {{1, 0, 0}, {11, 0, 0}, {1, 10, 0}, {10, 0, 2}, {10, 10, 3}, {0, 10, 2}},
};

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::string text = fileText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

int32_t i32(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

void setI32(std::vector<uint8_t>& b, size_t at, int32_t value)
{
    for (int k = 0; k < 4; k++) b[at + size_t(k)] = uint8_t(uint32_t(value) >> (8 * k));
}

// Header fields, and a surface header's fields from the surface's start.
enum : size_t { version = 4, numFrames = 76, numTags = 80, numSurfaces = 84, ofsTags = 96, ofsSurfaces = 100 };
enum : size_t { surfaceFrames = 72, surfaceVerts = 80, ofsTriangles = 88, ofsSt = 96, ofsXyz = 100, surfaceEnd = 104 };

size_t surfaceStart(const std::vector<uint8_t>& b, int k)
{
    size_t at = size_t(i32(b, ofsSurfaces));
    for (int s = 0; s < k; s++) at += size_t(i32(b, at + surfaceEnd));
    return at;
}

class Md3 : public testing::Test {
protected:
    void SetUp() override
    {
        buildInvSqrtTable();
        openDebugLog();
        dir = freshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string load(Model& model, const std::string& path)
    {
        size_t mark = logLength();
        loadModel(model, LoadContext(), path);
        return logSince(mark);
    }
    std::string dir;
};

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The plate plays its two frames at 10 a second from its own file: half way between them every
// vertex is half way, the two pairs that lie together in frame 0 and part in frame 1 as well, and
// so is the tag; the texture coordinates have t turned into v up the picture.
TEST_F(Md3, TwoFramesPosedHalfWayHaveTheirVerticesHalfWay)
{
    skinOptions.tangentFrames = true;
    Model model;
    const std::string log = load(model, kFixtures + "two_frames.md3");
    EXPECT_EQ(model.format, "md3");
    ASSERT_EQ(model.meshCount, 1) << log;
    const Mesh& mesh = model.meshes[0];
    EXPECT_EQ(mesh.name, "plate");
    EXPECT_EQ(mesh.shader, "plate.tga");
    EXPECT_TRUE(mesh.hasDiffuse) << log;
    ASSERT_EQ(mesh.vertexCount, 6);
    EXPECT_EQ(mesh.triangleCount, 2);
    EXPECT_FLOAT_EQ(mesh.vertices[2].v, 0.0f);  // s 0, t 1: the picture's bottom
    EXPECT_FLOAT_EQ(mesh.vertices[4].u, 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[4].v, 0.0f);
    ASSERT_NE(model.animation, nullptr);
    const VertexAnimation& frames = model.animation->vertexFrames;
    EXPECT_TRUE(frames.bound);
    EXPECT_EQ(frames.frameCount, 2);
    EXPECT_FLOAT_EQ(frames.frameRate, 10.0f);
    EXPECT_DOUBLE_EQ(animationSpan(model.animation).length, 0.2);

    const struct {
        double time;
        float t;  // from frame 0 towards frame 1
    } cases[] = {{0.0, 0}, {0.05, 0.5f}, {0.1, 1}, {0.175, 0.25f}};
    for (const auto& c : cases) {
        animate(model, c.time);
        updateGeometry(model);
        for (int i = 0; i < 6; i++)
            for (int k = 0; k < 3; k++) {
                const float want = plateFrames[0][i][k] + c.t * (plateFrames[1][i][k] - plateFrames[0][i][k]);
                EXPECT_FLOAT_EQ(mesh.positions[3 * size_t(i) + size_t(k)], want) << "vertex " << i << " at " << c.time;
            }
    }
    // The bind pose of vertex frames is the first frame.
    showBindPose(model);
    for (int k = 0; k < 18; k++) EXPECT_FLOAT_EQ(mesh.positions[size_t(k)], plateFrames[0][k / 3][k % 3]) << k;

    TagPose pose;
    ASSERT_EQ(findTag(frames, "tag_top"), 0);
    ASSERT_TRUE(sampleTag(frames, 0, 0.05, pose));
    const float h = std::sqrt(0.5f), origin[3] = {1, 2, 2}, axis[9] = {h, h, 0, -h, h, 0, 0, 0, 1};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(pose.origin[k], origin[k], 1e-6f) << k;
    for (int k = 0; k < 9; k++) EXPECT_NEAR(pose.axis[k], axis[k], 1e-6f) << k;
}

// Every triangle of the lantern faces away from its surface's middle, as the file's normals do,
// when loaded and when posed between frames; each surface's frames are the file's, the normals
// unit length along the outward side.
TEST_F(Md3, TrianglesFaceOutwardsInEveryFrame)
{
    skinOptions.tangentFrames = true;
    Model model;
    const std::string log = load(model, kLantern);
    ASSERT_EQ(model.meshCount, 3) << log;
    ASSERT_NE(model.animation, nullptr);
    const VertexAnimation& frames = model.animation->vertexFrames;
    EXPECT_EQ(frames.frameCount, 3);
    ASSERT_EQ(frames.tags.names, (std::vector<std::string>{"tag_handle", "tag_flame"}));
    for (double time : {-1.0, 0.15, 0.25}) {
        if (time >= 0) {
            animate(model, time);
            updateGeometry(model);
        }
        for (int m = 0; m < model.meshCount; m++) {
            const Mesh& mesh = model.meshes[m];
            ASSERT_TRUE(mesh.meshPresent) << m;
            EXPECT_EQ(frames.meshes[m].frameCount, 3);
            float middle[3] = {};
            for (int i = 0; i < mesh.vertexCount; i++)
                for (int k = 0; k < 3; k++) middle[k] += mesh.positions[3 * size_t(i) + size_t(k)] / float(mesh.vertexCount);
            for (int t = 0; t < mesh.triangleCount; t++) {
                float outwards[3] = {};
                for (int c = 0; c < 3; c++)
                    for (int k = 0; k < 3; k++)
                        outwards[k] += mesh.positions[3 * size_t(mesh.triangles[t].corners[c]) + size_t(k)] / 3 - middle[k] / 3;
                EXPECT_GT(dot3(mesh.triangles[t].normal, outwards), 0) << mesh.name << " triangle " << t << " at " << time;
            }
        }
    }
    // The file's normals of vertex 0 of the glass, frame 0: outwards along x, unit length.
    const float* n = frames.meshes[0].normals.data();
    EXPECT_NEAR(std::sqrt(dot3(n, n)), 1, 1e-5f);
    EXPECT_GT(n[0], 0.9f);
}

// Shader names give the pictures as the games write them: from the data folder after an artist's
// own folders, without extension (a PNG on disk), from the data folder's textures folder. A skin
// beside the model names a surface's picture instead, "MODEL.md3_0.skin" or, for MODEL and its
// levels of detail MODEL_1 and MODEL_2, "MODEL_default.skin", the surface matched in any case.
TEST_F(Md3, PicturesFromShaderNamesAndSkins)
{
    Model lantern;
    std::string log = load(lantern, kLantern);
    ASSERT_EQ(lantern.meshCount, 3) << log;
    EXPECT_EQ(lantern.meshes[0].textureFiles[0], kFixtures + "data/models/lantern/glass.tga") << log;
    EXPECT_EQ(lantern.meshes[1].textureFiles[0], kFixtures + "data/models/lantern/cap.png") << log;
    EXPECT_EQ(lantern.meshes[2].textureFiles[0], kFixtures + "data/textures/lantern/handle.tga") << log;

    const std::vector<uint8_t> plate = fileBytes(kFixtures + "two_frames.md3");
    writeSolidTga(dir + "data/models/plate/red.tga", 2, 2, {255, 0, 0});
    const struct {
        const char* model;
        const char* skin;  // null: none
        const char* text;
        const char* found;  // the picture the plate's mesh reads; "" none
    } cases[] = {
        {"plate.md3", "plate.md3_0.skin", "tag_top,\nPLATE , models/plate/red.tga\n", "data/models/plate/red.tga"},
        {"head_1.md3", "head_default.skin", "plate,models/plate/red.tga\r\n", "data/models/plate/red.tga"},
        {"head.md3", "head_default.skin", "plate,models/plate/red\n", "data/models/plate/red.tga"},
        {"other.md3", "other.md3_0.skin", "glass,models/plate/red.tga\n", ""},  // names another surface
        {"plain.md3", nullptr, "", ""},  // plate.tga is not beside it
    };
    for (const auto& c : cases) {
        const std::string folder = dir + "data/models/plate/";
        writeBytes(folder + c.model, plate);
        if (c.skin) writeText(folder + c.skin, c.text);
        Model model;
        log = load(model, folder + c.model);
        ASSERT_EQ(model.meshCount, 1) << c.model << "\n" << log;
        EXPECT_EQ(model.meshes[0].textureFiles[0], *c.found ? dir + c.found : "") << c.model << "\n" << log;
        if (c.skin) {
            EXPECT_NE(log.find(folder + c.skin + ": pictures of "), std::string::npos) << c.model << "\n" << log;
        }
        std::filesystem::remove(folder + c.model);
        if (c.skin) std::filesystem::remove(folder + c.skin);
    }
}

// Damaged files: a log line names the file and says what was not read; what is whole loads. No
// count is taken for more than the file holds (ten million frames, two thousand million surfaces),
// and no read leaves the file (the sanitized build checks that).
TEST_F(Md3, DamagedFilesLoadWhatTheyCan)
{
    const std::vector<uint8_t> good = fileBytes(kLantern);
    ASSERT_EQ(good.size(), size_t(i32(good, 104)));
    const size_t glass = surfaceStart(good, 0), cap = surfaceStart(good, 1), handle = surfaceStart(good, 2);
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = good;
        setI32(b, at, value);
        return b;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + long(size)); };
    auto floatAt = [&](size_t at, float value) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    std::vector<uint8_t> renamed = good;
    std::memcpy(&renamed[cap], "XXXX", 4);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
        const char* present;  // per mesh read, 1 when it loads
        int frames;           // the model's frame count; -1 no animation
        size_t tags;
    } cases[] = {
        {"not an MD3 file", patched(0, 0x12345678), "not an MD3 file (no \"IDP3\" header)", "", -1, 0},
        {"cut in the header", cut(60), "cut short: 60 bytes, less than the 108 of the header", "", -1, 0},
        {"another version", patched(version, 14), "MD3 version 14 is not supported", "", -1, 0},
        {"cut in the second surface's header", cut(cap + 50),
         "surface 1 of 3 is not read, nor any after it: its header (at offset", "1", 3, 2},
        {"cut in the third surface", cut(handle + 200), "surface 2 of 3 is not read, nor any after it: it gives its size",
         "11", 3, 2},
        {"a surface without its ident", renamed, "surface 1 of 3 is not read, nor any after it: it does not start with",
         "1", 3, 2},
        {"a surface of size 0", patched(glass + surfaceEnd, 0), "surface 0 of 3 is not read", "", 3, 2},
        {"surfaces past the file", patched(numSurfaces, 0x7FFFFFFF), "surface 3 of 2147483647 is not read", "111", 3, 2},
        {"no surfaces", patched(numSurfaces, -1), "the header gives -1 surfaces", "", 3, 2},
        {"vertex frames outside", patched(cap + ofsXyz, 0x7FFFFF00),
         "mesh 1 left out: its vertex frames (54 at offset 2147483392 from the surface) run past the end", "101", 3, 2},
        {"texture coordinates before the file", patched(glass + ofsSt, -4000), "mesh 0 left out: its texture coordinates",
         "011", 3, 2},
        {"a triangle outside", patched(glass + size_t(i32(good, glass + ofsTriangles)), 100),
         "mesh 0 left out: triangle 0 uses vertex 100, but the surface has 16 vertices", "011", 3, 2},
        {"a surface with a million frames", patched(handle + surfaceFrames, 1000000),
         "mesh 2 left out: its vertex frames (4000000 at offset", "110", 3, 2},
        {"surfaces sharing their records", [&] {
             // The glass's vertex records run on over the cap's and the handle's, inside the file.
             const int32_t vertices = int32_t(good.size() - glass - 108) / 32;
             std::vector<uint8_t> b = patched(glass + surfaceVerts, vertices);
             setI32(b, glass + ofsSt, 108);
             setI32(b, glass + ofsXyz, 108 + 8 * vertices);
             return b;
         }(), "mesh 1 left out: with the surfaces before it, its records take more than the file's 3192 bytes", "101", 3, 2},
        {"a surface without vertices or triangles", [&] {
             std::vector<uint8_t> b = patched(handle + surfaceVerts, 0);
             setI32(b, handle + surfaceVerts + 4, 0);
             return b;
         }(), "", "111", 3, 2},
        {"a surface without frames", patched(handle + surfaceFrames, 0), "mesh 2 left out: it has 0 frames", "110", 3, 2},
        {"a surface with fewer frames", patched(handle + surfaceFrames, 2),
         "1 surfaces have other frame counts than the header's 3; the model plays 2", "111", 2, 2},
        {"no frames in the header", patched(numFrames, 0), "the header gives 0 frames; the surfaces' own are read", "111",
         3, 0},
        {"a million frames in the header", patched(numFrames, 1000000),
         "its tags (2 in each of 1000000 frames at offset 276) run past the end of the file; no tag is read", "111", 3,
         0},
        {"tags past the file", patched(numTags, 0x40000000), "its tags (1073741824 in each of 3 frames", "111", 3, 0},
        {"tags before the file", patched(ofsTags, -112), "its tags (2 in each of 3 frames at offset -112)", "111", 3, 0},
        {"no tags", patched(numTags, 0), "", "111", 3, 0},
        {"a tag that is not a number", floatAt(size_t(i32(good, ofsTags)) + 112 * 3 + 64, NAN),
         "1 tag frames hold values that are not finite numbers", "111", 3, 2},
        {"texture coordinates that are not numbers", floatAt(glass + size_t(i32(good, glass + ofsSt)) + 4, INFINITY),
         "1 texture coordinates are not finite numbers; they are read as 0", "111", 3, 2},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "bad.md3";
        writeBytes(path, c.bytes);
        Model model;
        const std::string log = load(model, path);
        if (*c.logged) {
            EXPECT_NE(log.find(path + ": " + c.logged), std::string::npos) << c.name << "\n" << log;
        }
        std::string present;
        for (const Mesh& mesh : model.meshes) present += mesh.meshPresent ? "1" : "0";
        EXPECT_EQ(present, c.present) << c.name << "\n" << log;
        EXPECT_EQ(model.animation ? model.animation->vertexFrames.frameCount : -1, c.frames) << c.name << "\n" << log;
        EXPECT_EQ(model.animation ? model.animation->vertexFrames.tags.names.size() : 0, c.tags) << c.name;
        if (model.animation) {
            EXPECT_TRUE(model.animation->vertexFrames.bound) << c.name;
            for (float v : model.animation->vertexFrames.tags.origins) EXPECT_TRUE(std::isfinite(v)) << c.name;
        }
    }
    // Every cut of the file loads what it holds, never past its end.
    for (size_t n = 0; n < good.size(); n += 11) {
        writeBytes(dir + "cut.md3", cut(n));
        Model model;
        load(model, dir + "cut.md3");
        animate(model, 0.12);
        updateGeometry(model);
    }
}

// A file of one frame is a still model that keeps its tags: its shape is made once, not again
// every frame (the buffers would be sent anew each time).
TEST_F(Md3, OneFrameKeepsItsTagsAndIsNotPosedAgain)
{
    skinOptions.tangentFrames = true;
    std::vector<uint8_t> still = fileBytes(kFixtures + "two_frames.md3");
    setI32(still, numFrames, 1);
    setI32(still, surfaceStart(still, 0) + surfaceFrames, 1);
    writeBytes(dir + "still.md3", still);
    Model model;
    const std::string log = load(model, dir + "still.md3");
    ASSERT_NE(model.animation, nullptr) << log;
    EXPECT_EQ(model.animation->vertexFrames.frameCount, 1);
    EXPECT_EQ(model.animation->vertexFrames.tags.names.size(), 1u);
    animate(model, 0);
    updateGeometry(model);
    const uint32_t version = model.meshes[0].geometryVersion;
    for (double time : {0.05, 0.3}) {
        animate(model, time);
        updateGeometry(model);
    }
    EXPECT_EQ(model.meshes[0].geometryVersion, version);
    EXPECT_FLOAT_EQ(model.meshes[0].positions[3 * 3 + 2], 0.0f);
}
