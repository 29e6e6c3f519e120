// The capability check against the real driver and against extension lists written for the case.
#include "app/shell.h"
#include "base/state.h"
#include "platform/headless.h"
#include "render/glcaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Extensions : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(createHeadlessContext(4, 4)); }
    static void TearDownTestSuite() { destroyHeadlessContext(); }
};

// Every name the check tests, listed with its blank, so that nothing is reported missing.
const char* fullList =
    "GL_EXT_bgra GL_ARB_multitexture GL_EXT_texture_env_combine GL_ARB_texture_cube_map "
    "GL_EXT_separate_specular_color GL_ARB_texture_env_combine GL_ARB_texture_env_dot3 "
    "GL_NV_texture_env_combine4 GL_NV_depth_clamp GL_ARB_vertex_buffer_object ";

std::string checkPrinting(bool swapControl, const char* swapControlName = "GLX_EXT_swap_control")
{
    testing::internal::CaptureStdout();
    checkGlExtensions(headlessGetProcAddress, swapControl, swapControlName);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(Extensions, NameMatchesOnlyWithItsTrailingBlank)
{
    struct Case {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_A GL_B GL_C ", "GL_B", true},
        {"GL_B ", "GL_B", true},
        {"GL_B2 GL_C ", "GL_B", false},            // a longer name beginning with the tested one
        {"GL_A GL_B", "GL_B", false},              // listed last without a trailing blank
        {"GL_XGL_B GL_C ", "GL_B", true},          // a plain substring search, as specified
        {"", "GL_B", false},
    };
    for (const Case& c : cases) {
        glCapsLimits.extensionListOverride = c.list;
        EXPECT_EQ(hasGlExtension(c.name), c.found) << "list \"" << c.list << "\" name " << c.name;
    }
    std::string longName(600, 'A');
    std::string longList = longName + " ";
    glCapsLimits.extensionListOverride = longList.c_str();
    EXPECT_FALSE(hasGlExtension(longName.c_str()));  // does not fit the pattern buffer
}

TEST_F(Extensions, EverythingPresentPrintsNothingAndFillsTheFlags)
{
    glCapsLimits.extensionListOverride = fullList;
    EXPECT_EQ(checkPrinting(true), "");
    EXPECT_TRUE(glCaps.multitexture);
    EXPECT_GE(glCaps.maxTextureUnits, 2);
    EXPECT_TRUE(glCaps.cubeMap);
    EXPECT_TRUE(glCaps.textureEnvDot3);
    EXPECT_TRUE(glCaps.textureEnvCombine);
    EXPECT_TRUE(glCaps.separateSpecularColor);
    EXPECT_TRUE(glCaps.combine4OrCrossbar);
    EXPECT_TRUE(glCaps.depthClamp);
    EXPECT_TRUE(glCaps.vertexBufferObject);
    EXPECT_FALSE(glCaps.registerCombiners);
    EXPECT_NE(glCaps.glActiveTextureARB, nullptr);
    EXPECT_NE(glCaps.glClientActiveTextureARB, nullptr);
    EXPECT_EQ(glCaps.glCombinerInputNV, nullptr);
}

TEST_F(Extensions, CubeMapsFromTheExtOnlyNameStillCount)
{
    glCapsLimits.extensionListOverride =
        "GL_EXT_bgra GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_texture_cube_map "
        "GL_EXT_separate_specular_color ";
    EXPECT_EQ(checkPrinting(true), "");
    EXPECT_TRUE(glCaps.cubeMap);
}

// The program goes on whatever is missing, and says so.
TEST_F(Extensions, MissingNamesPrintTheirMessagesAndThatItGoesOn)
{
    glCapsLimits.extensionListOverride = "GL_EXT_bgra GL_EXT_texture_env_combine GL_EXT_separate_specular_color ";
    std::string out = checkPrinting(true);
    EXPECT_EQ(out,
              "I require the GL_ARB_multitexture OpenGL extension to work.\n"
              "I require the GL_ARB_texture_cube_map OpenGL extension to bump map.\n"
              "\nGoing on without them: the rendering falls back where it can.\n");
    EXPECT_FALSE(glCaps.multitexture);
    EXPECT_EQ(glCaps.maxTextureUnits, 0);  // so start-up always warns without multitexture
    EXPECT_FALSE(glCaps.cubeMap);

    // Only the cube map missing: the message, but it is not a required extension.
    glCapsLimits.extensionListOverride =
        "GL_EXT_bgra GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_separate_specular_color ";
    EXPECT_EQ(checkPrinting(true), "I require the GL_ARB_texture_cube_map OpenGL extension to bump map.\n");
}

// Without swap control the line names what the window system was asked for on this platform, and
// says what happens: the viewer runs on without it.
TEST_F(Extensions, WithoutSwapControlTheLineNamesWhatWasCheckedAndThatTheViewerGoesOn)
{
    glCapsLimits.extensionListOverride = fullList;
    for (const char* name : {"GLX_EXT_swap_control, GLX_MESA_swap_control or GLX_SGI_swap_control",
                             "eglSwapInterval (EGL)"})
        EXPECT_EQ(checkPrinting(false, name),
                  std::string("No swap control: the window system has no ") + name + "; the viewer runs without it.\n");
}

TEST_F(Extensions, HiddenNamesAndTheUnitCapMakeWeakerHardware)
{
    // The real driver's list, less whole names: hiding one name never hides a longer one.
    glCapsLimits.hiddenExtensions = {"GL_ARB_texture_env_dot3", "GL_ARB_multitexture"};
    glCapsLimits.maxTextureUnits = 2;
    checkPrinting(true);
    EXPECT_FALSE(glCaps.textureEnvDot3);
    EXPECT_FALSE(glCaps.multitexture);
    EXPECT_EQ(std::string(glExtensionList()).find("GL_ARB_texture_env_dot3 "), std::string::npos);

    glCapsLimits.hiddenExtensions = {"GL_ARB_texture_env_dot3"};
    checkPrinting(true);
    EXPECT_TRUE(glCaps.multitexture);
    EXPECT_EQ(glCaps.maxTextureUnits, 2);
    EXPECT_TRUE(hasGlExtension("GL_EXT_texture_env_dot3"));

    glCapsLimits = GlCapsLimits();
    checkPrinting(true);
    EXPECT_TRUE(glCaps.textureEnvDot3);
    EXPECT_GT(glCaps.maxTextureUnits, 2);  // llvmpipe offers 8
}

// The passes draw from buffer objects only when the extension is listed and every entry point they
// call was found; otherwise they keep to client arrays, and nothing is printed: it is a speed-up.
TEST_F(Extensions, BufferObjectsNeedTheExtensionAndEveryEntryPoint)
{
    struct Case {
        const char* name;
        std::vector<std::string> hidden;
        ProcAddressLookup lookup;
        bool buffers;
    } cases[] = {
        {"the driver's list", {}, headlessGetProcAddress, true},
        {"hidden, as --without hides it", {"GL_ARB_vertex_buffer_object"}, headlessGetProcAddress, false},
        {"listed, but no entry point found", {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glCapsLimits = GlCapsLimits();
        glCapsLimits.hiddenExtensions = c.hidden;
        testing::internal::CaptureStdout();
        checkGlExtensions(c.lookup, true, "eglSwapInterval (EGL)");
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("vertex_buffer"), std::string::npos);
        EXPECT_EQ(glCaps.vertexBufferObject, c.buffers);
        for (const void* entry : {(const void*)glCaps.glGenBuffersARB, (const void*)glCaps.glDeleteBuffersARB,
                                  (const void*)glCaps.glBindBufferARB, (const void*)glCaps.glBufferDataARB,
                                  (const void*)glCaps.glBufferSubDataARB, (const void*)glCaps.glMapBufferARB,
                                  (const void*)glCaps.glUnmapBufferARB})
            EXPECT_EQ(entry != nullptr, c.buffers);
    }
    glCapsLimits = GlCapsLimits();
}

// The shadow volumes' one stencil pass takes the first two-sided stencil the driver has, GL 2.0's,
// then the two extensions, each of those only with wrapping steps (GL 1.4 or GL_EXT_stencil_wrap);
// --without the names (GL_VERSION_2_0 for the core one) walks down the list to the two passes.
TEST_F(Extensions, TwoSidedStencilIsTheFirstOfCoreExtAndAti)
{
    enum Which { None, Core, Ext, Ati };
    struct Case {
        const char* name;
        std::vector<std::string> hidden;
        ProcAddressLookup lookup;
        Which which;
    } cases[] = {
        {"the driver's list", {}, headlessGetProcAddress, Core},
        {"no GL 2.0", {"GL_VERSION_2_0"}, headlessGetProcAddress, Ext},
        {"no GL 1.4 either, but the wrap extension", {"GL_VERSION_1_4"}, headlessGetProcAddress, Ext},
        {"no GL 2.0 nor the EXT", {"GL_VERSION_2_0", "GL_EXT_stencil_two_side"}, headlessGetProcAddress, Ati},
        {"everything hidden", {"GL_VERSION_2_0", "GL_EXT_stencil_two_side", "GL_ATI_separate_stencil"},
         headlessGetProcAddress, None},
        {"no wrapping steps", {"GL_VERSION_1_4", "GL_EXT_stencil_wrap"}, headlessGetProcAddress, None},
        {"no entry point found", {}, nullptr, None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glCapsLimits = GlCapsLimits();
        glCapsLimits.hiddenExtensions = c.hidden;
        testing::internal::CaptureStdout();
        checkGlExtensions(c.lookup, true, "eglSwapInterval (EGL)");
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("stencil"), std::string::npos);
        EXPECT_EQ(glCaps.glStencilOpSeparate != nullptr, c.which == Core);
        EXPECT_EQ(glCaps.glActiveStencilFaceEXT != nullptr, c.which == Ext);
        EXPECT_EQ(glCaps.glStencilOpSeparateATI != nullptr, c.which == Ati);
    }
    glCapsLimits = GlCapsLimits();
}

// Block-compressed pictures go to GL as blocks only where the driver lists the compression, so
// hiding it (as --without does) exercises the decoded upload of weaker hardware.
TEST_F(Extensions, TextureCompressionFollowsTheListedNames)
{
    struct Case {
        const char* name;
        std::vector<std::string> hidden;
        bool s3tc, rgtc;
    } cases[] = {
        {"the driver's list", {}, true, true},
        {"no S3TC", {"GL_EXT_texture_compression_s3tc"}, false, true},
        {"no RGTC", {"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glCapsLimits = GlCapsLimits();
        glCapsLimits.hiddenExtensions = c.hidden;
        checkPrinting(true);
        EXPECT_EQ(glCaps.textureCompressionS3tc, c.s3tc);
        EXPECT_EQ(glCaps.textureCompressionRgtc, c.rgtc);
    }
    glCapsLimits = GlCapsLimits();
}
