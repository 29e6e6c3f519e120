// Texture sets: from one shader, material or bitmap name, find the diffuse, specular, local normal
// and height images of a mesh through a fixed table of file-name suffixes, keep the diffuse and
// specular images in the model, and build the normal map with its mipmap chain on the processor.
// The GL upload is installed by gfx (render/upload.cpp) into uploadMeshTextures; without it the
// flags and images are set and the texture names stay 0.
//
// Index: [SECTION] candidate table  [SECTION] normal map  [SECTION] loadTextures
#include "model/textures.h"

#include "base/log.h"
#include "model/model.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

std::vector<NormalMapLevel> builtNormalMap;

// [SECTION] candidate table

namespace {

enum Kind { diffuseKind, specularKind, localKind, heightKind };

enum When {
    whileNotFound,     // only while the kind's flag is not yet set
    everyCall,         // whatever the flag
    unlessNameFound,   // when the name itself was not found in this call
};

struct Candidate {
    Kind kind;
    int cut;             // characters replaced at the end of the name; 0: the name itself
    const char* suffix;
    When when;
};

// Searched in this order. A later hit of the same kind in one call replaces the earlier image.
const Candidate candidates[] = {
    {diffuseKind, 0, "", everyCall},
    {diffuseKind, 4, "_d.tga", unlessNameFound},
    {diffuseKind, 4, "_df.tga", whileNotFound},
    {specularKind, 6, "_s.tga", whileNotFound},
    {specularKind, 4, "_s.tga", whileNotFound},
    {specularKind, 4, "_sp.tga", whileNotFound},
    {localKind, 6, "_local.tga", whileNotFound},
    {localKind, 4, "_local.tga", whileNotFound},
    {heightKind, 4, "_b.tga", everyCall},
    {heightKind, 4, "_h.tga", everyCall},
    {heightKind, 6, "_h.tga", whileNotFound},
    {heightKind, 6, "_b.tga", whileNotFound},
    {heightKind, 6, "_bmp.tga", whileNotFound},
    {heightKind, 4, "_bmp.tga", whileNotFound},
    {heightKind, 4, "_add.tga", whileNotFound},
};

}  // namespace

// [SECTION] normal map
//
// Lengths here are true square roots and divisions, not the fast estimate the per-frame vectors
// use: the estimate gives 0.99999 for a unit length, which would store a straight-up normal as
// blue 254 instead of 255 and tilt every flat texel of every level.

static inline uint8_t encodeComponent(float c)
{
    // Truncation toward zero as the texel rule says; the clamp only catches the estimate's last
    // bit pushing a unit component past 255.
    float e = c * 127.0f + 128.0f;
    if (e < 0) e = 0;
    if (e > 255) e = 255;
    return uint8_t(int(e));
}

static inline float heightSample(const TgaImage& image, int x, int y)
{
    const uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x) * (image.bitsPerPixel / 8);
    if (image.bitsPerPixel == 8) return p[0] * 0.003921569f;
    return (p[0] + p[1] + p[2]) * 0.0013071896f;
}

std::vector<uint8_t> reduceNormalMap(int w, int h, const std::vector<uint8_t>& src)
{
    const int ow = w / 2 > 1 ? w / 2 : 1;
    const int oh = h / 2 > 1 ? h / 2 : 1;
    std::vector<uint8_t> out(size_t(ow) * oh * 4);
    // An odd size has one even column or row more than the smaller level holds: it is left out
    // rather than written past the level's end.
    for (int y = 0; y < h && y / 2 < oh; y += 2) {
        for (int x = 0; x < w && x / 2 < ow; x += 2) {
            const int x1 = (x + 1) % w, y1 = (y + 1) % h;
            const uint8_t* t[4] = {&src[(size_t(y) * w + x) * 4], &src[(size_t(y) * w + x1) * 4],
                                   &src[(size_t(y1) * w + x) * 4], &src[(size_t(y1) * w + x1) * 4]};
            float n[3] = {0, 0, 0};
            int alpha = 0;
            for (const uint8_t* texel : t) {
                for (int c = 0; c < 3; c++) n[c] += (texel[c] - 128) * 0.007874016f;
                alpha += texel[3];
            }
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length != 0) {
                for (float& c : n) c /= length;
            } else {
                n[0] = 0, n[1] = 0, n[2] = 1;
            }
            uint8_t* o = &out[(size_t(y / 2) * ow + x / 2) * 4];
            o[0] = encodeComponent(n[0]);
            o[1] = encodeComponent(n[1]);
            o[2] = encodeComponent(n[2]);
            o[3] = uint8_t(alpha / 4);
        }
    }
    return out;
}

void buildNormalMap(const TgaImage* height, const TgaImage* local, const TgaImage* diffuse,
                    std::vector<NormalMapLevel>& levels)
{
    levels.clear();
    const TgaImage* base = height ? height : local;
    if (!base) return;
    const int w = base->width, h = base->height;
    const bool localMatches = local && local->width == w && local->height == h;
    const size_t localStep = local ? local->bitsPerPixel / 8 : 0;

    const bool diffuseAlpha = diffuse && diffuse->bitsPerPixel == 32 && diffuse->width > 0 && diffuse->height > 0;
    const bool localAlpha = localMatches && local->bitsPerPixel == 32;
    const bool heightAlpha = height && height->bitsPerPixel == 32;

    NormalMapLevel level0;
    level0.width = w;
    level0.height = h;
    level0.texels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t* texel = &level0.texels[(size_t(y) * w + x) * 4];
            const uint8_t* l = localMatches ? &local->pixels[(size_t(y) * w + x) * localStep] : nullptr;
            if (height) {
                const float hc = heightSample(*height, x, y);
                const float hr = heightSample(*height, (x + 1) % w, y);
                const float hd = heightSample(*height, x, (y + 1) % h);
                const float k = 7.0f;
                const float dx = k * (hc - hr), dy = k * (hc - hd);
                const float length = std::sqrt(dx * dx + dy * dy + 1);
                float n[3] = {dx / length, -dy / length, 1 / length};
                if (l) {
                    n[0] += (l[0] - 128) * 0.007874016f;
                    n[1] += (l[1] - 128) * 0.007874016f;
                    const float again = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (float& c : n) c /= again;
                }
                texel[0] = encodeComponent(n[0]);
                texel[1] = encodeComponent(n[1]);
                texel[2] = encodeComponent(n[2]);
            } else {
                texel[0] = l[0];
                texel[1] = l[1];
                texel[2] = l[2];
            }
            if (diffuseAlpha) {
                const int dx = int(int64_t(x) * diffuse->width / w), dy = int(int64_t(y) * diffuse->height / h);
                texel[3] = diffuse->pixels[(size_t(dy) * diffuse->width + dx) * 4 + 3];
            } else if (localAlpha) {
                texel[3] = l[3];
            } else if (heightAlpha) {
                texel[3] = height->pixels[(size_t(y) * w + x) * 4 + 3];
            } else {
                texel[3] = 255;
            }
        }
    }
    levels.push_back(std::move(level0));

    int lw = w, lh = h;
    while (lw != 1 || lh != 1) {
        NormalMapLevel next;
        next.texels = reduceNormalMap(lw, lh, levels.back().texels);
        lw = lw / 2 > 1 ? lw / 2 : 1;
        lh = lh / 2 > 1 ? lh / 2 : 1;
        next.width = lw;
        next.height = lh;
        levels.push_back(std::move(next));
    }
}

// [SECTION] loadTextures

// Local maps carry a direction in red and green: a grey image has none and is passed over.
static bool usableFor(Kind kind, const TgaImage& image)
{
    return kind != localKind || image.bitsPerPixel == 24 || image.bitsPerPixel == 32;
}

void Model::loadTextures(const char* name, int m)
{
    builtNormalMap.clear();
    if (!name || m < 0 || m >= meshCount || m >= int(meshes.size()) ||
        m >= int(meshes.size()) ||
        m >= int(meshes.size())) {
        logText("loadTextures: no such mesh\n");
        return;
    }

    uint8_t* flags[4] = {&meshes[m].hasDiffuse, &meshes[m].hasSpecular, &meshes[m].hasLocalMap, &meshes[m].hasHeightMap};
    TgaImage local, height;  // temporary: only the normal map keeps what they hold
    bool readThisCall[4] = {false, false, false, false};
    bool nameFound = false;
    const std::string n = name;
    std::string candidate;

    for (const Candidate& c : candidates) {
        bool tryIt = c.when == everyCall || (c.when == whileNotFound && !*flags[c.kind]) ||
                     (c.when == unlessNameFound && !nameFound);
        if (!tryIt || n.size() < size_t(c.cut)) continue;
        candidate.assign(n, 0, n.size() - c.cut);
        candidate += c.suffix;
        TgaImage image;
        if (!readTga(candidate.c_str(), image) || !usableFor(c.kind, image)) continue;
        if (c.cut == 0) nameFound = true;
        *flags[c.kind] = 1;
        readThisCall[c.kind] = true;
        switch (c.kind) {
        case diffuseKind: meshes[m].diffuseImage = std::move(image); break;
        case specularKind: meshes[m].specularImage = std::move(image); break;
        case localKind: local = std::move(image); break;
        case heightKind: height = std::move(image); break;
        }
    }

    // A second call for the mesh skips the kinds it found before, so its normal map is built
    // from what this call read; with neither image read now, the earlier normal map stays.
    if (readThisCall[localKind] || readThisCall[heightKind])
        buildNormalMap(readThisCall[heightKind] ? &height : nullptr, readThisCall[localKind] ? &local : nullptr,
                       meshes[m].hasDiffuse ? &meshes[m].diffuseImage : nullptr, builtNormalMap);

    if (uploadMeshTextures) {
        uploadMeshTextures(*this, m);
        builtNormalMap.clear();
        builtNormalMap.shrink_to_fit();
    }
}
