#include "model/model.h"
#include "model/textures.h"
#include "scene/scene.h"

#include "model_files.h"

#include <gtest/gtest.h>

namespace {

struct TexturesTest : ::testing::Test {
    Model model;
    void SetUp() override
    {
        allocateMeshArrays(model, 1);
    }
    std::vector<uint8_t> texel(int x, int y, int level = 0)
    {
        const NormalMapLevel& l = model.meshes[0].normalMapLevels.at(size_t(level));
        const uint8_t* t = &l.texels.at((size_t(y) * l.width + x) * 4);
        return {t[0], t[1], t[2], t[3]};
    }
};

// A 24-bit grey height image from a row-major list of grey values (bottom row first).
void writeHeight(const std::string& path, int w, int h, const std::vector<uint8_t>& grey)
{
    std::vector<uint8_t> pixels;
    for (uint8_t g : grey) pixels.insert(pixels.end(), {g, g, g});
    writeBytes(path, tgaBytes(2, w, h, 24, 0, pixels));
}

}  // namespace

// Which file of a set each kind is taken from: each file is a 1 x 1 image whose red byte names it.
TEST_F(TexturesTest, CandidateTableFindsEachKindInItsOrder)
{
    struct Case {
        const char* name;                 // the name given to loadTextures
        std::vector<const char*> files;   // files on disk (red byte = index + 1)
        int diffuse, specular, local, height;  // which file each kind holds (0: not found)
    };
    const Case cases[] = {
        {"imp.tga", {"imp.tga", "imp_s.tga", "imp_local.tga", "imp_b.tga"}, 1, 2, 3, 4},
        {"imp_d.tga", {"imp_d.tga", "imp_s.tga", "imp_local.tga", "imp_bmp.tga"}, 1, 2, 3, 4},
        {"imp.tga", {"imp_d.tga", "imp_df.tga", "imp_sp.tga", "imp_h.tga"}, 1, 3, 0, 4},
        {"imp.tga", {"imp_df.tga", "imp_add.tga"}, 1, 0, 0, 2},
        // Both always-tried height candidates exist: the later one (_h) is what the map is built from.
        {"imp.tga", {"imp_b.tga", "imp_h.tga"}, 0, 0, 0, 2},
        // A name shorter than the part to replace gives only the name itself.
        {"ab", {"ab"}, 1, 0, 0, 0},
        {"imp.tga", {}, 0, 0, 0, 0},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        const std::string dir = freshDir("textures_table" + std::to_string(caseNumber++));
        for (size_t i = 0; i < c.files.size(); i++) writeSolidTga(dir + c.files[i], 1, 1, {uint8_t(i + 1), 0, 0});
        allocateMeshArrays(model, 1);
        loadTextures(model, (dir + c.name).c_str(), 0, scene.basePath);
        SCOPED_TRACE(caseNumber);
        EXPECT_EQ(model.meshes[0].hasDiffuse, c.diffuse != 0);
        EXPECT_EQ(model.meshes[0].hasSpecular, c.specular != 0);
        EXPECT_EQ(model.meshes[0].hasLocalMap, c.local != 0);
        EXPECT_EQ(model.meshes[0].hasHeightMap, c.height != 0);
        if (c.diffuse) { EXPECT_EQ(model.meshes[0].diffuseImage.pixels.at(0), c.diffuse); }
        if (c.specular) { EXPECT_EQ(model.meshes[0].specularImage.pixels.at(0), c.specular); }
        EXPECT_EQ(model.meshes[0].normalMapLevels.empty(), !c.local && !c.height);
        if (c.local && !c.height) { EXPECT_EQ(texel(0, 0)[0], c.local); }
        EXPECT_EQ(model.meshes[0].diffuseTexture, 0u);  // no GL upload installed here
    }
}

TEST_F(TexturesTest, FlatHeightGivesStraightNormalsOnEveryLevel)
{
    const std::string dir = freshDir("textures_flat");
    writeHeight(dir + "flat_h.tga", 64, 16, std::vector<uint8_t>(64 * 16, 90));
    loadTextures(model, (dir + "flat.tga").c_str(), 0, scene.basePath);
    ASSERT_EQ(model.meshes[0].hasHeightMap, 1);
    const int sizes[][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    ASSERT_EQ(model.meshes[0].normalMapLevels.size(), std::size(sizes));
    for (size_t l = 0; l < model.meshes[0].normalMapLevels.size(); l++) {
        EXPECT_EQ(model.meshes[0].normalMapLevels[l].width, sizes[l][0]);
        EXPECT_EQ(model.meshes[0].normalMapLevels[l].height, sizes[l][1]);
        ASSERT_EQ(model.meshes[0].normalMapLevels[l].texels.size(), size_t(sizes[l][0] * sizes[l][1] * 4));
        for (int y = 0; y < sizes[l][1]; y++)
            for (int x = 0; x < sizes[l][0]; x++)
                ASSERT_EQ(texel(x, y, int(l)), (std::vector<uint8_t>{128, 128, 255, 255})) << l << " " << x << "," << y;
    }
}

// One raised sample at (0, 0): its own texel tilts one way, and the texels that wrap round to it
// (last column, last row) tilt the other way; texels far from it stay straight.
TEST_F(TexturesTest, HeightSlopesWrapAtTheRightAndTopEdges)
{
    const std::string dir = freshDir("textures_wrap");
    std::vector<uint8_t> grey(4 * 4, 0);
    grey[0] = 255;
    writeHeight(dir + "bump_h.tga", 4, 4, grey);
    loadTextures(model, (dir + "bump.tga").c_str(), 0, scene.basePath);
    ASSERT_FALSE(model.meshes[0].normalMapLevels.empty());
    // At (0, 0): higher than both neighbours, dx = dy = 7: n = (7, -7, 1) / |.|
    EXPECT_GT(texel(0, 0)[0], 200);
    EXPECT_LT(texel(0, 0)[1], 56);
    // Last column looks right to column 0: dx = -7 there (row 0 only).
    EXPECT_LT(texel(3, 0)[0], 10);
    EXPECT_EQ(texel(3, 0)[1], 128);
    // Last row looks up to row 0: dy = -7, so green is high (column 0 only).
    EXPECT_GT(texel(0, 3)[1], 245);
    EXPECT_EQ(texel(0, 3)[0], 128);
    EXPECT_EQ(texel(2, 2), (std::vector<uint8_t>{128, 128, 255, 255}));
}

TEST_F(TexturesTest, LocalMapAloneOrBlendedWithHeight)
{
    const std::string dir = freshDir("textures_local");
    // Local map alone: its texels are the normal map, its alpha too (32 bits).
    writeSolidTga(dir + "a_local.tga", 2, 2, {200, 100, 250, 77});
    loadTextures(model, (dir + "a.tga").c_str(), 0, scene.basePath);
    EXPECT_EQ(texel(1, 1), (std::vector<uint8_t>{200, 100, 250, 77}));

    // Flat height with a local map leaning fully to +x: (0, 0, 1) + (1, 0, 0), renormalised.
    allocateMeshArrays(model, 1);
    writeHeight(dir + "b_h.tga", 2, 2, {9, 9, 9, 9});
    writeSolidTga(dir + "b_local.tga", 2, 2, {255, 128, 0});
    loadTextures(model, (dir + "b.tga").c_str(), 0, scene.basePath);
    const std::vector<uint8_t> t = texel(0, 1);
    EXPECT_NEAR(t[0], 217, 1);  // 0.7071 * 127 + 128
    EXPECT_EQ(t[1], 128);
    EXPECT_NEAR(t[2], 217, 1);
    EXPECT_EQ(t[3], 255);

    // A local map of another size than the height map is not blended in.
    allocateMeshArrays(model, 1);
    writeHeight(dir + "c_h.tga", 2, 2, {9, 9, 9, 9});
    writeSolidTga(dir + "c_local.tga", 4, 4, {255, 128, 0});
    loadTextures(model, (dir + "c.tga").c_str(), 0, scene.basePath);
    EXPECT_EQ(texel(0, 0), (std::vector<uint8_t>{128, 128, 255, 255}));

    // A grey (8-bit) local map carries no direction: it is not taken.
    allocateMeshArrays(model, 1);
    writeBytes(dir + "d_local.tga", tgaBytes(3, 2, 2, 8, 0, {1, 2, 3, 4}));
    loadTextures(model, (dir + "d.tga").c_str(), 0, scene.basePath);
    EXPECT_EQ(model.meshes[0].hasLocalMap, 0);
    EXPECT_TRUE(model.meshes[0].normalMapLevels.empty());
}

// The diffuse alpha is sampled at the nearest place of a diffuse map of another size.
TEST_F(TexturesTest, DiffuseAlphaOfAnotherSizeFeedsTheNormalMapAlpha)
{
    const std::string dir = freshDir("textures_alpha");
    std::vector<uint8_t> diffuse;  // 8 x 8, alpha = 10 * column + row
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) diffuse.insert(diffuse.end(), {0, 0, 0, uint8_t(10 * x + y)});
    writeBytes(dir + "skin.tga", tgaBytes(2, 8, 8, 32, 8, diffuse));
    writeHeight(dir + "skin_h.tga", 4, 4, std::vector<uint8_t>(16, 50));
    loadTextures(model, (dir + "skin.tga").c_str(), 0, scene.basePath);
    ASSERT_EQ(model.meshes[0].hasDiffuse, 1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(texel(x, y)[3], 10 * (2 * x) + 2 * y) << x << "," << y;
}

TEST_F(TexturesTest, ReduceRenormalisesSumsAndAveragesAlpha)
{
    // 2 x 2 block of +x, -x, +x, -x: the sum is zero, which reduces to straight up.
    std::vector<uint8_t> cancel = {255, 128, 128, 1, 1, 128, 128, 2, 255, 128, 128, 3, 1, 128, 128, 4};
    EXPECT_EQ(reduceNormalMap(2, 2, cancel), (std::vector<uint8_t>{128, 128, 255, 2}));
    // Two texels tilted +x and two straight: the mean direction, renormalised.
    std::vector<uint8_t> tilt = {255, 128, 128, 255, 128, 128, 255, 255, 255, 128, 128, 255, 128, 128, 255, 255};
    std::vector<uint8_t> r = reduceNormalMap(2, 2, tilt);
    EXPECT_NEAR(r[0], 217, 1);
    EXPECT_EQ(r[1], 128);
    EXPECT_NEAR(r[2], 217, 1);
    EXPECT_EQ(r[3], 255);
    // Odd sizes: 3 x 3 gives 1 x 1 and 5 x 1 gives 2 x 1; only blocks inside the smaller level are written.
    EXPECT_EQ(reduceNormalMap(3, 3, std::vector<uint8_t>(3 * 3 * 4, 128)).size(), 4u);
    std::vector<uint8_t> row(5 * 4, 128);
    EXPECT_EQ(reduceNormalMap(5, 1, row), (std::vector<uint8_t>{128, 128, 255, 128, 128, 128, 255, 128}));
}

// A second call (the panel's texture command) skips kinds found before; its normal map is built
// from what it read itself, and a diffuse image it does not find keeps the one the mesh has.
TEST_F(TexturesTest, SecondCallBuildsFromItsOwnImagesAndKeepsEarlierOnes)
{
    const std::string dir = freshDir("textures_second");
    writeSolidTga(dir + "first.tga", 1, 1, {11, 0, 0});
    std::vector<uint8_t> bumpy(16, 0);
    bumpy[5] = 255;
    writeHeight(dir + "first_h.tga", 4, 4, bumpy);
    loadTextures(model, (dir + "first.tga").c_str(), 0, scene.basePath);
    ASSERT_EQ(model.meshes[0].hasHeightMap, 1);
    ASSERT_EQ(model.meshes[0].hasLocalMap, 0);

    writeSolidTga(dir + "second_local.tga", 4, 4, {60, 70, 80});
    loadTextures(model, (dir + "second.tga").c_str(), 0, scene.basePath);
    EXPECT_EQ(model.meshes[0].hasLocalMap, 1);
    EXPECT_EQ(model.meshes[0].hasHeightMap, 1);
    ASSERT_EQ(model.meshes[0].normalMapLevels.size(), 3u);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(texel(x, y), (std::vector<uint8_t>{60, 70, 80, 255}));
    EXPECT_EQ(model.meshes[0].diffuseImage.pixels, (std::vector<uint8_t>{11, 0, 0}));

    // A third call that reads nothing new builds no normal map.
    loadTextures(model, (dir + "third.tga").c_str(), 0, scene.basePath);
    EXPECT_TRUE(model.meshes[0].normalMapLevels.empty());
    EXPECT_EQ(model.meshes[0].hasDiffuse, 1);
}

TEST_F(TexturesTest, MeshOutsideTheModelIsLoggedAndLeftAlone)
{
    const size_t mark = logLength();
    loadTextures(model, "whatever.tga", 3, scene.basePath);
    loadTextures(model, nullptr, 0, scene.basePath);
    EXPECT_NE(logSince(mark).find("loadTextures"), std::string::npos);
    EXPECT_EQ(model.meshes[0].hasDiffuse, 0);
}

// Each sample mesh names its own diffuse file and finds its own set beside it under the scene's base
// path: the body a 32-bit diffuse whose alpha cuts a hole (so it casts no shadow) with specular, local
// and height maps; the wings an opaque 24-bit diffuse (so they cast shadows) with specular and height.
TEST_F(TexturesTest, SampleKestrelShadersFindTheirOwnSetsUnderTheBasePath)
{
    struct Case {
        const char* shader;
        int bitsPerPixel, hasSpecular, hasLocalMap, hasHeightMap;
        uint8_t diffuseRed;  // bottom-left texel, telling the two sets apart
    };
    const Case cases[] = {
        {"models\\kestrel\\body.tga", 32, 1, 1, 1, 204},
        {"models\\kestrel\\wing.tga", 24, 1, 0, 1, 40},
    };
    scene.basePath = std::string(KESTRANE_SOURCE_DIR) + "/samples/";
    for (const Case& c : cases) {
        allocateMeshArrays(model, 1);
        loadTextures(model, withBasePath(scene.basePath, c.shader).c_str(), 0, scene.basePath);
        EXPECT_EQ(model.meshes[0].hasDiffuse, 1) << c.shader;
        EXPECT_EQ(model.meshes[0].hasSpecular, c.hasSpecular) << c.shader;
        EXPECT_EQ(model.meshes[0].hasLocalMap, c.hasLocalMap) << c.shader;
        EXPECT_EQ(model.meshes[0].hasHeightMap, c.hasHeightMap) << c.shader;
        const TgaImage& d = model.meshes[0].diffuseImage;
        ASSERT_EQ(d.bitsPerPixel, c.bitsPerPixel) << c.shader;
        ASSERT_FALSE(d.pixels.empty()) << c.shader;
        EXPECT_EQ(d.pixels[0], c.diffuseRed) << c.shader;
        ASSERT_FALSE(model.meshes[0].normalMapLevels.empty()) << c.shader;
        if (c.bitsPerPixel == 32) {
            // The alpha cuts a hole: some texels are transparent, most are not.
            int clear = 0;
            for (size_t i = 3; i < d.pixels.size(); i += 4) clear += d.pixels[i] == 0;
            EXPECT_GT(clear, 0);
            EXPECT_LT(clear, d.width * d.height / 4);
            EXPECT_EQ(model.meshes[0].normalMapLevels[0].texels[3 + 4 * (48 * 64 + 48)], 0);  // the hole reaches the normal map alpha
        }
    }
    scene.basePath.clear();
}
