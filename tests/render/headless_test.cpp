/*
 * Opens an 8 by 4 headless context, clears it blue, draws a red quad over the left half and checks
 * the pixels read back.
 */
#include "platform/headless.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(HeadlessContext, CompatibilityContextWithStencilDrawsAndReadsBack)
{
    ASSERT_TRUE(createHeadlessContext(8, 4));
    GLint stencilBits = 0, depthBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_EQ(stencilBits, 8);
    EXPECT_EQ(depthBits, 24);
    // Fixed-function immediate mode must exist: the passes are built on it.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    // No matrix is set, so identity applies: x from -1 to 0 covers columns 0 to 3.
    glVertex2f(-1, -1); glVertex2f(0, -1); glVertex2f(0, 1); glVertex2f(-1, 1);
    glEnd();
    std::vector<uint8_t> rgba;
    readHeadlessPixels(rgba);
    ASSERT_EQ(rgba.size(), 8u * 4 * 4);
    EXPECT_EQ(rgba[0], 255);            // left half red
    EXPECT_EQ(rgba[2], 0);
    // Byte 30, column 7 of the first row; every row is alike, so row order cannot matter.
    EXPECT_EQ(rgba[(7) * 4 + 2], 255);  // right half blue
    EXPECT_NE(headlessGetProcAddress("glActiveTextureARB"), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    destroyHeadlessContext();
}
