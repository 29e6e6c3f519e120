// Texture upload: the kept diffuse and specular images and the built normal-map levels of one
// mesh go to OpenGL; destroy takes the texture objects away again. A DDS picture goes as its own
// blocks and stored levels where the driver takes that compression (GlCaps), else as its decoded
// texels like any other picture.
#include "render/upload.h"

#include "base/state.h"
#include "model/model.h"
#include "model/textures.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

// [SECTION] helpers

static void bindNamed(GLuint& name)
{
    if (name == 0) glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

// The compressed internal format of a block format, or 0 where the driver does not take it.
static GLenum compressedFormat(uint8_t blockFormat)
{
    switch (blockFormat) {
    case dxt1Blocks: return glCaps.textureCompressionS3tc ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : 0;
    case dxt1AlphaBlocks: return glCaps.textureCompressionS3tc ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : 0;
    case dxt3Blocks: return glCaps.textureCompressionS3tc ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT : 0;
    case dxt5Blocks: return glCaps.textureCompressionS3tc ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : 0;
    case bc5Blocks: return glCaps.textureCompressionRgtc ? GL_COMPRESSED_RG_RGTC2 : 0;
    default: return 0;
    }
}

// The stored levels as they are; a chain that stops before 1 x 1 ends the texture's levels there,
// so minification never samples a level that was not given.
static bool uploadBlocks(const TgaImage& image, GLuint& name)
{
    const GLenum format = compressedFormat(image.blockFormat);
    if (!format || image.compressedLevels.empty()) return false;
    bindNamed(name);
    for (size_t level = 0; level < image.compressedLevels.size(); level++) {
        const CompressedLevel& l = image.compressedLevels[level];
        glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), format, l.width, l.height, 0, GLsizei(l.blocks.size()),
                               l.blocks.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(image.compressedLevels.size() - 1));
    return true;
}

// 24-bit images as internal format 3 with GL_RGB, 32-bit as 4 with GL_RGBA, and 8-bit ones as
// GL_LUMINANCE: grey PNG and JPEG specular maps are common, and a grey texel reads as (L, L, L, 1).
static void uploadImage(TgaImage& image, GLuint& name)
{
    const bool blocks = uploadBlocks(image, name);
    // The blocks are in GL now or of no use to it: the decoded texels stay for the normal map.
    std::vector<CompressedLevel>().swap(image.compressedLevels);
    if (blocks) return;
    if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24 && image.bitsPerPixel != 32) return;
    const GLenum format = image.bitsPerPixel == 32 ? GL_RGBA : image.bitsPerPixel == 24 ? GL_RGB : GL_LUMINANCE;
    const GLint internalFormat = image.bitsPerPixel == 32 ? 4 : image.bitsPerPixel == 24 ? 3 : GL_LUMINANCE8;
    bindNamed(name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);  // an earlier block upload may have cut it
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, image.width, image.height, 0, format, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat == GL_LUMINANCE8 ? GL_LUMINANCE : format, image.width,
                      image.height, format, GL_UNSIGNED_BYTE, image.pixels.data());
}

static bool hasTextureSlots(const Model& model, int m)
{
    const size_t i = size_t(m);
    return m >= 0 && i < model.meshes.size();
}

// [SECTION] operations

void uploadTextureSet(Model& model, int m)
{
    if (!hasTextureSlots(model, m)) return;
    // Rows of 3-byte pixels are packed tightly: with the default 4-byte row alignment an image whose
    // width is not a multiple of 4 would be read skewed.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    if (model.meshes[m].hasDiffuse) uploadImage(model.meshes[m].diffuseImage, model.meshes[m].diffuseTexture);
    if (model.meshes[m].hasSpecular) uploadImage(model.meshes[m].specularImage, model.meshes[m].specularTexture);
    std::vector<NormalMapLevel>& levels = model.meshes[m].normalMapLevels;
    if (!levels.empty()) {
        bindNamed(model.meshes[m].normalMapTexture);
        for (size_t level = 0; level < levels.size(); level++) {
            const NormalMapLevel& l = levels[level];
            glTexImage2D(GL_TEXTURE_2D, GLint(level), 4, l.width, l.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         l.texels.data());
        }
        std::vector<NormalMapLevel>().swap(levels);
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void deleteTextureSet(Model& model, int m)
{
    if (!hasTextureSlots(model, m)) return;
    for (GLuint* name : {&model.meshes[m].diffuseTexture, &model.meshes[m].normalMapTexture, &model.meshes[m].specularTexture}) {
        if (*name) glDeleteTextures(1, name);
        *name = 0;
    }
}

thread_local bool texturesDeferred = false;

namespace {
// A mesh whose pictures were found on the loading thread; its normal map levels wait in the mesh.
struct DeferredUpload {
    Model* model;
    int mesh;
};
std::vector<DeferredUpload> deferredUploads;
}  // namespace

static void uploadOrDefer(Model& model, int m)
{
    if (!texturesDeferred) {
        uploadTextureSet(model, m);
        return;
    }
    deferredUploads.push_back({&model, m});
}

void uploadDeferredTextures()
{
    std::vector<DeferredUpload> uploads = std::move(deferredUploads);
    deferredUploads.clear();
    for (DeferredUpload& upload : uploads) uploadTextureSet(*upload.model, upload.mesh);
}

void installTextureUpload()
{
    uploadMeshTextures = uploadOrDefer;
    deleteMeshTextures = deleteTextureSet;
}
