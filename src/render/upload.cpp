// Texture upload: the kept diffuse and specular images and the built normal-map levels of one
// mesh go to OpenGL; destroy takes the texture objects away again.
#include "render/upload.h"

#include "model/model.h"
#include "model/textures.h"

#include <GL/gl.h>
#include <GL/glu.h>

// [SECTION] helpers

static void bindNamed(GLuint& name)
{
    if (name == 0) glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

// 24-bit images as internal format 3 with GL_RGB, 32-bit as 4 with GL_RGBA; others are not uploaded.
static void uploadImage(const TgaImage& image, GLuint& name)
{
    if (image.bitsPerPixel != 24 && image.bitsPerPixel != 32) return;
    const bool alpha = image.bitsPerPixel == 32;
    const GLenum format = alpha ? GL_RGBA : GL_RGB;
    bindNamed(name);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? 4 : 3, image.width, image.height, 0, format, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    gluBuild2DMipmaps(GL_TEXTURE_2D, alpha ? GL_RGBA : GL_RGB, image.width, image.height, format, GL_UNSIGNED_BYTE,
                      image.pixels.data());
}

static bool hasTextureSlots(const Model& model, int m)
{
    const size_t i = size_t(m);
    return m >= 0 && m < model.meshCount && i < model.diffuseTexture.size() && i < model.specularTexture.size() &&
           i < model.normalMapTexture.size() && i < model.diffuseImage.size() && i < model.specularImage.size();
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

    if (model.hasDiffuse[m]) uploadImage(model.diffuseImage[m], model.diffuseTexture[m]);
    if (model.hasSpecular[m]) uploadImage(model.specularImage[m], model.specularTexture[m]);
    if (!builtNormalMap.empty()) {
        bindNamed(model.normalMapTexture[m]);
        for (size_t level = 0; level < builtNormalMap.size(); level++) {
            const NormalMapLevel& l = builtNormalMap[level];
            glTexImage2D(GL_TEXTURE_2D, GLint(level), 4, l.width, l.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         l.texels.data());
        }
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void deleteTextureSet(Model& model, int m)
{
    if (!hasTextureSlots(model, m)) return;
    for (GLuint* name : {&model.diffuseTexture[m], &model.normalMapTexture[m], &model.specularTexture[m]}) {
        if (*name) glDeleteTextures(1, name);
        *name = 0;
    }
}

thread_local bool texturesDeferred = false;

namespace {
struct DeferredUpload {
    Model* model;
    int mesh;
    std::vector<NormalMapLevel> normalMap;
};
std::vector<DeferredUpload> deferredUploads;
}  // namespace

static void uploadOrDefer(Model& model, int m)
{
    if (!texturesDeferred) {
        uploadTextureSet(model, m);
        return;
    }
    deferredUploads.push_back({&model, m, std::move(builtNormalMap)});
    builtNormalMap.clear();
}

void uploadDeferredTextures()
{
    std::vector<DeferredUpload> uploads = std::move(deferredUploads);
    deferredUploads.clear();
    for (DeferredUpload& upload : uploads) {
        builtNormalMap = std::move(upload.normalMap);
        uploadTextureSet(*upload.model, upload.mesh);
    }
    builtNormalMap.clear();
    builtNormalMap.shrink_to_fit();
}

void installTextureUpload()
{
    uploadMeshTextures = uploadOrDefer;
    deleteMeshTextures = deleteTextureSet;
}
