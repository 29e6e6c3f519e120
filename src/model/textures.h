// The CPU side of a mesh's texture set: the normal map built from a height image and/or a local
// (tangent-space) normal map, with its chain of renormalised mipmap levels. No GL context needed;
// render/upload.cpp hands the levels to OpenGL.
#pragma once

#include "model/tga.h"

#include <cstdint>
#include <vector>

// One mipmap level: width x height RGBA texels, rows bottom first (the TgaImage layout).
struct NormalMapLevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels;
};

// The levels (level 0 first, down to 1 x 1) built by the last Model::loadTextures call, for the
// upload that follows it; empty when that call read no height or local image. The upload releases
// them once they are in GL.
extern std::vector<NormalMapLevel> builtNormalMap;

// Level 0 from a height image and/or a local image (either may be null, not both), with the
// diffuse alpha when diffuse is a 32-bit image; then every smaller level down to 1 x 1.
void buildNormalMap(const TgaImage* height, const TgaImage* local, const TgaImage* diffuse,
                    std::vector<NormalMapLevel>& levels);

// The next mipmap level: max(w / 2, 1) x max(h / 2, 1) texels, each the renormalised sum of the
// 2 x 2 block below it (wrapping at the right and top edges), alpha their integer mean.
std::vector<uint8_t> reduceNormalMap(int w, int h, const std::vector<uint8_t>& texels);
