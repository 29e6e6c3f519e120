// The normalisation cube map as GL holds it after start-up's upload, and as GL samples it.
#include "platform/headless.h"
#include "render/normcube.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One context and one 128-texel cube map serve the whole suite, and destroying the context ends
// the texture too. A test must therefore leave the texture's images and parameters as it found
// them.
class NormalizationCubeMap : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(createHeadlessContext(4, 4));
        glGenTextures(1, &texture);
        // The map is built by a call that takes only the size, so the new texture must be bound
        // first to receive the upload.
        glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
        makeNormalizationCubeMap(128);
    }
    static void TearDownTestSuite() { destroyHeadlessContext(); }
    static std::vector<uint8_t> face(int f)
    {
        std::vector<uint8_t> texels(128 * 128 * 3);
        glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }
    static GLuint texture;
};
GLuint NormalizationCubeMap::texture = 0;

}  // namespace

TEST_F(NormalizationCubeMap, CentralTexelsOfFaceZero)
{
    std::vector<uint8_t> t = face(0);
    auto texel = [&](int column, int row) {
        const uint8_t* p = &t[(row * 128 + column) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The face's centre lies between texels 63 and 64, so these four are half a texel off the
    // axis: 0.5 / 64 = 0.0078. The bytes agree with 128 + 127 * v cut to an integer: 254.99 gives
    // 254, 128.99 gives 128 and 127.01 gives 127. On this face y falls as the row grows and z
    // falls as the column grows.
    EXPECT_EQ(texel(63, 63), (std::vector<int>{254, 128, 128}));
    EXPECT_EQ(texel(63, 64), (std::vector<int>{254, 127, 128}));
    EXPECT_EQ(texel(64, 63), (std::vector<int>{254, 128, 127}));
    EXPECT_EQ(texel(64, 64), (std::vector<int>{254, 127, 127}));
}

TEST_F(NormalizationCubeMap, NoByteIsZeroAndTheSamplingStateIsSet)
{
    int smallest = 255;
    for (int f = 0; f < 6; ++f)
        for (uint8_t b : face(f)) smallest = b < smallest ? b : smallest;
    EXPECT_EQ(smallest, 1);

    // The queries below read whichever cube map is bound, which is the one the last face() call
    // left bound.
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 128);
}

// GL's own face selection finds, for a direction d, a texel that points along d: the faces are
// oriented as GL orients them, diagonals included.
TEST_F(NormalizationCubeMap, SampledDirectionPointsAlongTheLookup)
{
    const float directions[][3] = {{1, 0, 0},    {-1, 0, 0},   {0, 1, 0},     {0, -1, 0},  {0, 0, 1},
                                   {0, 0, -1},   {1, 1, 1},    {-1, 0.5f, 0.2f}, {0.3f, -1, 0.7f},
                                   {0.1f, 0.2f, -1}, {1, -1, 0}, {-0.6f, 0.6f, 0.5f}};
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    glEnable(GL_TEXTURE_CUBE_MAP);
    // Replace mode puts the sampled texel into the frame unmixed, and the identity matrices make
    // the quad from -1 to 1 fill it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (const auto& d : directions) {
        glBegin(GL_QUADS);
        // Set once before the four vertices, the coordinate holds for them all, so the whole frame
        // shows one direction and its first pixel is enough.
        glTexCoord3fv(d);
        glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(1, 1); glVertex2f(-1, 1);
        glEnd();
        std::vector<uint8_t> rgba;
        readHeadlessPixels(rgba);
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float expanded[3], expandedLength = 0;
        for (int i = 0; i < 3; ++i) {
            expanded[i] = 2 * (rgba[i] / 255.0f) - 1;
            expandedLength += expanded[i] * expanded[i];
        }
        expandedLength = std::sqrt(expandedLength);
        EXPECT_NEAR(expandedLength, 1, 0.02f) << d[0] << " " << d[1] << " " << d[2];
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(expanded[i], d[i] / length, 0.03f) << d[0] << " " << d[1] << " " << d[2];
    }
    // The context outlives this test, so the enabled state would otherwise carry over into the
    // next one.
    glDisable(GL_TEXTURE_CUBE_MAP);
}
