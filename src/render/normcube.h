// The normalisation cube map: every texel holds the unit direction through itself, range-compressed
// into RGB (byte = trunc(127 x + 128)), so the bump passes can renormalise an interpolated vector
// with one lookup.
#pragma once

#include <GL/gl.h>

extern GLuint normalizationCubeMap;  // 0 until start-up builds it

// Fills the six faces of the cube map bound on the active unit (size x size each, GL_RGB8, no
// mipmaps) and sets clamp-to-edge wrapping and linear filters.
void makeNormalizationCubeMap(int size);

// The unit direction of texel (column, row) of a face, in the standard GL face orientation.
void cubeMapDirection(int face, int size, int column, int row, float direction[3]);
