// GL capability check: which extensions the driver offers, into glCaps, with the entry points the
// passes call. Names are matched with their trailing blank, so a longer name that merely begins
// with a tested one does not count.
//
//   [SECTION] extension list   the driver's list less the hidden names
//   [SECTION] operations       hasGlExtension, checkGlExtensions
#include "anim/animate.h"
#include "app/shell.h"
#include "base/state.h"
#include "render/buffers.h"
#include "render/glcaps.h"
#include "render/lightpass.h"

#include <cstdio>
#include <cstring>

GlCaps glCaps;
GlCapsLimits glCapsLimits;

// [SECTION] extension list

const char* glExtensionList()
{
    const char* driverList = glCapsLimits.extensionListOverride
                                 ? glCapsLimits.extensionListOverride
                                 : reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!driverList) return nullptr;
    if (glCapsLimits.hiddenExtensions.empty()) return driverList;

    // Drop whole blank-separated names only, so hiding a name never shortens a longer one.
    std::string& shown = glCapsLimits.shownList;
    shown.clear();
    const char* p = driverList;
    while (*p) {
        const char* end = p;
        while (*end && *end != ' ') ++end;
        std::string name(p, end);
        bool hidden = false;
        for (const std::string& h : glCapsLimits.hiddenExtensions)
            if (h == name) hidden = true;
        if (!hidden && !name.empty()) {
            shown += name;
            if (*end == ' ') shown += ' ';
        }
        p = *end ? end + 1 : end;
    }
    return shown.c_str();
}

// [SECTION] operations

// Whether the context's version is at least major.minor. A pseudo-name GL_VERSION_a_b in the hidden
// list makes the driver one of an earlier version: a and b, and every version from them on, are
// not there.
static bool glVersionAtLeast(int major, int minor)
{
    for (const std::string& h : glCapsLimits.hiddenExtensions) {
        int hiddenMajor = 0, hiddenMinor = 0;
        char end = 0;
        if (std::sscanf(h.c_str(), "GL_VERSION_%d_%d%c", &hiddenMajor, &hiddenMinor, &end) == 2 &&
            (hiddenMajor < major || (hiddenMajor == major && hiddenMinor <= minor)))
            return false;
    }
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int haveMajor = 0, haveMinor = 0;
    if (!version || std::sscanf(version, "%d.%d", &haveMajor, &haveMinor) != 2) return false;
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

bool hasGlExtension(const char* name)
{
    if (!name) return false;
    const char* list = glExtensionList();
    if (!list) return false;
    // The pattern is the name and one blank, built in a 500-byte buffer: an overlong name is never found.
    char pattern[500];
    size_t length = std::strlen(name);
    if (length + 2 > sizeof pattern) return false;
    std::memcpy(pattern, name, length);
    pattern[length] = ' ';
    pattern[length + 1] = '\0';
    return std::strstr(list, pattern) != nullptr;
}

void checkGlExtensions(ProcAddressLookup lookup, bool swapControl, const char* swapControlName)
{
    glCaps.separateSpecularColor = hasGlExtension("GL_EXT_separate_specular_color");
    glCaps.cubeMap = hasGlExtension("GL_ARB_texture_cube_map");
    glCaps.textureEnvCombine = hasGlExtension("GL_ARB_texture_env_combine");
    glCaps.textureEnvDot3 = hasGlExtension("GL_ARB_texture_env_dot3");
    glCaps.combine4OrCrossbar =
        hasGlExtension("GL_NV_texture_env_combine4") || hasGlExtension("GL_ARB_texture_env_crossbar");
    glCaps.registerCombiners = hasGlExtension("GL_NV_register_combiners");
    glCaps.depthClamp = hasGlExtension("GL_NV_depth_clamp");
    glCaps.textureCompressionS3tc = hasGlExtension("GL_EXT_texture_compression_s3tc");
    glCaps.textureCompressionRgtc =
        hasGlExtension("GL_ARB_texture_compression_rgtc") || hasGlExtension("GL_EXT_texture_compression_rgtc");

    bool missing = false;
    if (!hasGlExtension("GL_EXT_bgra")) {
        std::fputs("I require the GL_EXT_bgra OpenGL extension to work.\n", stdout);
        missing = true;
    }
    glCaps.multitexture = false;
    glCaps.maxTextureUnits = 0;
    if (!hasGlExtension("GL_ARB_multitexture")) {
        std::fputs("I require the GL_ARB_multitexture OpenGL extension to work.\n", stdout);
        missing = true;
    } else {
        glCaps.multitexture = true;
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        if (glCapsLimits.maxTextureUnits >= 0 && units > glCapsLimits.maxTextureUnits)
            units = glCapsLimits.maxTextureUnits;
        glCaps.maxTextureUnits = units;
    }
    if (!hasGlExtension("GL_EXT_texture_env_combine")) {
        std::fputs("I require the GL_EXT_texture_env_combine OpenGL extension to work.\n", stdout);
        missing = true;
    }
    if (hasGlExtension("GL_EXT_texture_cube_map") || hasGlExtension("GL_ARB_texture_cube_map"))
        glCaps.cubeMap = true;
    else
        std::fputs("I require the GL_ARB_texture_cube_map OpenGL extension to bump map.\n", stdout);
    if (!hasGlExtension("GL_EXT_separate_specular_color")) {
        std::fputs("I require the GL_EXT_separate_specular_color OpenGL extension to work.\n", stdout);
        missing = true;
    }
    // The swap-interval extension belongs to the window system, which alone can answer for it;
    // hiding its historical name hides it whatever the platform calls it.
    bool swapHidden = false;
    for (const std::string& h : glCapsLimits.hiddenExtensions)
        if (h == "WGL_EXT_swap_control") swapHidden = true;
    if (missing) std::fputs("\nGoing on without them: the rendering falls back where it can.\n", stdout);
    if (!swapControl || swapHidden)
        std::printf("No swap control: the window system has no %s; the viewer runs without it.\n",
                    swapControlName ? swapControlName : "swap-interval extension");
    std::fflush(stdout);

    auto fetch = [lookup](const char* name) { return lookup ? lookup(name) : nullptr; };
    glCaps.glActiveTextureARB = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(fetch("glActiveTextureARB"));
    glCaps.glClientActiveTextureARB =
        reinterpret_cast<PFNGLCLIENTACTIVETEXTUREARBPROC>(fetch("glClientActiveTextureARB"));

    glCaps.maxGeneralCombiners = 0;
    glCaps.glCombinerParameterfvNV = nullptr;
    glCaps.glCombinerParameteriNV = nullptr;
    glCaps.glCombinerInputNV = nullptr;
    glCaps.glCombinerOutputNV = nullptr;
    glCaps.glFinalCombinerInputNV = nullptr;
    if (glCaps.registerCombiners) {
        GLint combiners = 0;
        glGetIntegerv(GL_MAX_GENERAL_COMBINERS_NV, &combiners);
        glCaps.maxGeneralCombiners = combiners;
        glCaps.glCombinerParameterfvNV =
            reinterpret_cast<PFNGLCOMBINERPARAMETERFVNVPROC>(fetch("glCombinerParameterfvNV"));
        glCaps.glCombinerParameteriNV =
            reinterpret_cast<PFNGLCOMBINERPARAMETERINVPROC>(fetch("glCombinerParameteriNV"));
        glCaps.glCombinerInputNV = reinterpret_cast<PFNGLCOMBINERINPUTNVPROC>(fetch("glCombinerInputNV"));
        glCaps.glCombinerOutputNV = reinterpret_cast<PFNGLCOMBINEROUTPUTNVPROC>(fetch("glCombinerOutputNV"));
        glCaps.glFinalCombinerInputNV =
            reinterpret_cast<PFNGLFINALCOMBINERINPUTNVPROC>(fetch("glFinalCombinerInputNV"));
    }

    // Buffer objects are a speed-up only: without the extension, or without any of its entry
    // points, the passes keep drawing from client arrays.
    glCaps.glGenBuffersARB = nullptr;
    glCaps.glDeleteBuffersARB = nullptr;
    glCaps.glBindBufferARB = nullptr;
    glCaps.glBufferDataARB = nullptr;
    glCaps.glBufferSubDataARB = nullptr;
    glCaps.glMapBufferARB = nullptr;
    glCaps.glUnmapBufferARB = nullptr;
    glCaps.vertexBufferObject = false;
    // The check opens a context's life for the passes: buffer names of an earlier one mean nothing.
    forgetBufferNames();
    if (hasGlExtension("GL_ARB_vertex_buffer_object")) {
        glCaps.glGenBuffersARB = reinterpret_cast<PFNGLGENBUFFERSARBPROC>(fetch("glGenBuffersARB"));
        glCaps.glDeleteBuffersARB = reinterpret_cast<PFNGLDELETEBUFFERSARBPROC>(fetch("glDeleteBuffersARB"));
        glCaps.glBindBufferARB = reinterpret_cast<PFNGLBINDBUFFERARBPROC>(fetch("glBindBufferARB"));
        glCaps.glBufferDataARB = reinterpret_cast<PFNGLBUFFERDATAARBPROC>(fetch("glBufferDataARB"));
        glCaps.glBufferSubDataARB = reinterpret_cast<PFNGLBUFFERSUBDATAARBPROC>(fetch("glBufferSubDataARB"));
        glCaps.glMapBufferARB = reinterpret_cast<PFNGLMAPBUFFERARBPROC>(fetch("glMapBufferARB"));
        glCaps.glUnmapBufferARB = reinterpret_cast<PFNGLUNMAPBUFFERARBPROC>(fetch("glUnmapBufferARB"));
        glCaps.vertexBufferObject = glCaps.glGenBuffersARB && glCaps.glDeleteBuffersARB && glCaps.glBindBufferARB &&
                                    glCaps.glBufferDataARB && glCaps.glBufferSubDataARB && glCaps.glMapBufferARB &&
                                    glCaps.glUnmapBufferARB;
    }
    // Skinning makes the tangent frames only where the per-pixel passes read them.
    skinOptions.tangentFrames = perPixelLightingAvailable();

    // Two-sided stencil is a speed-up only, and only with wrapping steps: within one pass the
    // increments and decrements of a pixel come in any order, and a saturating step would lose one.
    // Hiding GL_VERSION_2_0 leaves the extensions; hiding them as well, the two passes.
    glCaps.glStencilOpSeparate = nullptr;
    glCaps.glActiveStencilFaceEXT = nullptr;
    glCaps.glStencilOpSeparateATI = nullptr;
    const bool stencilWrap = glVersionAtLeast(1, 4) || hasGlExtension("GL_EXT_stencil_wrap");
    if (glVersionAtLeast(2, 0))
        glCaps.glStencilOpSeparate = reinterpret_cast<PFNGLSTENCILOPSEPARATEPROC>(fetch("glStencilOpSeparate"));
    if (!glCaps.glStencilOpSeparate && stencilWrap && hasGlExtension("GL_EXT_stencil_two_side"))
        glCaps.glActiveStencilFaceEXT =
            reinterpret_cast<PFNGLACTIVESTENCILFACEEXTPROC>(fetch("glActiveStencilFaceEXT"));
    if (!glCaps.glStencilOpSeparate && !glCaps.glActiveStencilFaceEXT && stencilWrap &&
        hasGlExtension("GL_ATI_separate_stencil"))
        glCaps.glStencilOpSeparateATI =
            reinterpret_cast<PFNGLSTENCILOPSEPARATEATIPROC>(fetch("glStencilOpSeparateATI"));
}
