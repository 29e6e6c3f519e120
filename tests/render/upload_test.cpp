/*
 * Writes small Targa pictures, loads them through Model::loadTextures and reads the resulting
 * textures back from OpenGL to compare them texel by texel. The fixture makes a headless context
 * and installs the upload before each test body, and drops the context afterwards, so all GL
 * queries and Model::destroy have to happen inside the body. One test covers a full set of maps
 * with their mip levels, the other a repeated load into the same mesh followed by destruction.
 */
#include "render/upload.h"

#include "model/model.h"
#include "model/textures.h"
#include "platform/headless.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A true-colour Targa file, bottom-left origin, pixels given as R, G, B(, A).
void writeTga(const std::string& path, int w, int h, int bits, const std::vector<uint8_t>& rgba)
{
    // Only the low byte of each size is stored and the high byte stays 0, so w and h must be below
    // 256.
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, uint8_t(bits), 0};
    const int step = bits / 8;
    for (size_t i = 0; i + step <= rgba.size(); i += step) {
        // Targa stores blue first: the pixel 10, 20, 30 goes out as 30, 20, 10.
        b.insert(b.end(), {rgba[i + 2], rgba[i + 1], rgba[i]});
        if (step == 4) b.push_back(rgba[i + 3]);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads one mip level back and sets w and h to its size; a level that was never defined gives 0 x
// 0 and no texels. The texture stays bound afterwards.
std::vector<uint8_t> textureLevel(GLuint name, int level, GLenum format, int& w, int& h)
{
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> texels(size_t(w) * h * (format == GL_RGBA ? 4 : 3));
    // With the default alignment of 4, GL would pad the 6-byte rows of a 2 x 2 RGB level to 8 and
    // write 14 bytes into a 12-byte vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

struct TextureUpload : ::testing::Test {
    void SetUp() override
    {
        // A failure here leaves SetUp before the upload is installed, and the test body is
        // skipped.
        ASSERT_TRUE(createHeadlessContext(4, 4));
        installTextureUpload();
    }
    void TearDown() override { destroyHeadlessContext(); }
};

}  // namespace

TEST_F(TextureUpload, DiffuseSpecularAndNormalMapReachGLWithTheirMipLevels)
{
    const std::string dir = "upload_set/";
    // Pictures left by an earlier run could otherwise be picked up by the load.
    std::filesystem::remove_all(dir);
    // 2 x 2 at 24 bits: rows of 6 bytes, which the default 4-byte unpack alignment would skew.
    const std::vector<uint8_t> diffuse = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    writeTga(dir + "skin.tga", 2, 2, 24, diffuse);
    writeTga(dir + "skin_s.tga", 2, 2, 32, std::vector<uint8_t>(16, 99));
    std::vector<uint8_t> height(4 * 4 * 3, 0);
    // Sample 5 of a 4-wide picture is column 1, row 1, so its bytes are 15 to 17.
    for (int i = 0; i < 3; i++) height[5 * 3 + i] = 255;  // one raised sample
    writeTga(dir + "skin_h.tga", 4, 4, 24, height);

    Model model;
    allocateMeshArrays(model, 1);
    model.loadTextures((dir + "skin.tga").c_str(), 0);
    ASSERT_EQ(model.meshes[0].hasDiffuse, 1);
    ASSERT_EQ(model.meshes[0].hasSpecular, 1);
    ASSERT_EQ(model.meshes[0].hasHeightMap, 1);
    ASSERT_NE(model.meshes[0].diffuseTexture, 0u);
    ASSERT_NE(model.meshes[0].specularTexture, 0u);
    ASSERT_NE(model.meshes[0].normalMapTexture, 0u);
    EXPECT_TRUE(model.meshes[0].normalMapLevels.empty());  // released once in GL

    int w = 0, h = 0;
    EXPECT_EQ(textureLevel(model.meshes[0].diffuseTexture, 0, GL_RGB, w, h), diffuse);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    textureLevel(model.meshes[0].diffuseTexture, 1, GL_RGB, w, h);  // the mipmaps exist
    EXPECT_GT(w, 0);
    EXPECT_EQ(textureLevel(model.meshes[0].specularTexture, 0, GL_RGBA, w, h), std::vector<uint8_t>(16, 99));

    // The normal map's levels are exactly the chain the processor built.
    TgaImage heightImage, diffuseImage;
    ASSERT_EQ(readTga((dir + "skin_h.tga").c_str(), heightImage), 1);
    std::vector<NormalMapLevel> expected;
    buildNormalMap(&heightImage, nullptr, &model.meshes[0].diffuseImage, expected);
    // A 4 x 4 map halves to 2 x 2 and 1 x 1.
    ASSERT_EQ(expected.size(), 3u);
    for (size_t level = 0; level < expected.size(); level++) {
        EXPECT_EQ(textureLevel(model.meshes[0].normalMapTexture, int(level), GL_RGBA, w, h), expected[level].texels) << level;
        EXPECT_EQ(w, expected[level].width);
        EXPECT_EQ(h, expected[level].height);
    }
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, model.meshes[0].normalMapTexture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureUpload, SecondLoadKeepsTheNamesAndDestroyDeletesThem)
{
    const std::string dir = "upload_again/";
    std::filesystem::remove_all(dir);
    writeTga(dir + "a.tga", 1, 1, 24, {10, 20, 30});
    writeTga(dir + "b.tga", 1, 1, 24, {40, 50, 60});
    writeTga(dir + "b_local.tga", 1, 1, 24, {128, 128, 255});

    Model model;
    allocateMeshArrays(model, 1);
    model.loadTextures((dir + "a.tga").c_str(), 0);
    const GLuint diffuse = model.meshes[0].diffuseTexture;
    ASSERT_NE(diffuse, 0u);
    EXPECT_EQ(model.meshes[0].normalMapTexture, 0u);  // no height or local map: no normal map

    model.loadTextures((dir + "b.tga").c_str(), 0);
    // An unchanged name with the new texels below shows that the second load refilled the existing
    // texture.
    EXPECT_EQ(model.meshes[0].diffuseTexture, diffuse);
    int w = 0, h = 0;
    EXPECT_EQ(textureLevel(diffuse, 0, GL_RGB, w, h), (std::vector<uint8_t>{40, 50, 60}));
    const GLuint normalMap = model.meshes[0].normalMapTexture;
    ASSERT_NE(normalMap, 0u);

    model.destroy();
    EXPECT_FALSE(glIsTexture(diffuse));
    EXPECT_FALSE(glIsTexture(normalMap));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
