// Normalisation cube map: built once at start-up with one face buffer reused for all six faces.
#include "render/normcube.h"

#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Turns any direction used as texture coordinates into its unit vector, coded as a colour.
// makeNormalizationCubeMap asks cubeMapDirection for the vector at each texel and uploads one face
// at a time to the cube map the caller must already have bound; it neither creates a texture nor
// sets the name below.
GLuint normalizationCubeMap = 0;

void cubeMapDirection(int face, int size, int column, int row, float direction[3])
{
    // The half step samples texel centres: with size 2, columns 0 and 1 give s = -0.5 and 0.5.
    float s = (column + 0.5f) / size * 2 - 1;
    float t = (row + 0.5f) / size * 2 - 1;
    float x = 0, y = 0, z = 0;
    switch (face) {
    case 0: x = 1; y = -t; z = -s; break;
    case 1: x = -1; y = -t; z = s; break;
    case 2: x = s; y = 1; z = t; break;
    case 3: x = s; y = -1; z = -t; break;
    case 4: x = s; y = -t; z = 1; break;
    default: x = -s; y = -t; z = -1; break;
    }
    // The exact length: these texels are the reference every lookup is measured against.
    float length = std::sqrt(x * x + y * y + z * z);
    direction[0] = x / length;
    direction[1] = y / length;
    direction[2] = z / length;
}

void makeNormalizationCubeMap(int size)
{
    if (size < 1) return;
    uint8_t* face = static_cast<uint8_t*>(std::calloc(size_t(size) * size * 3, 1));
    if (!face) std::exit(1);

    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed without padding; at alignment 4 a size-2 row of 6 bytes would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int f = 0; f < 6; ++f) {
        for (int row = 0; row < size; ++row) {
            for (int column = 0; column < size; ++column) {
                float d[3];
                cubeMapDirection(f, size, column, row, d);
                uint8_t* texel = face + (size_t(row) * size + column) * 3;
                // Components lie in -1 to 1, so the bytes run from 1 to 255 with zero at 128 and
                // cannot overflow.
                texel[0] = uint8_t(127 * d[0] + 128);
                texel[1] = uint8_t(127 * d[1] + 128);
                texel[2] = uint8_t(127 * d[2] + 128);
            }
        }
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB8, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, face);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    std::free(face);
}
