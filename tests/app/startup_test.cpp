// The real start-up on scene folders written for the case: its log lines, the global textures, the
// light cube maps from "data\...", the camera and the models.
#include "render/normcube.h"
#include "viewer.h"

#include <GL/glext.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace viewer;

namespace {

// An uncompressed Targa file, bottom row first, of one colour (bytes as stored: B, G, R[, A] or grey).
void writeTga(const std::string& path, int width, int height, int bits, std::vector<uint8_t> pixel)
{
    std::vector<uint8_t> bytes = {0, 0, uint8_t(bits == 8 ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
                                  uint8_t(bits), 0};
    for (int i = 0; i < width * height; ++i) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

const char* faceNames[6] = {"east", "west", "down", "up", "north", "south"};

std::string readText(const char* path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<uint8_t> cubeFace(GLuint texture, int face, GLenum format, int components)
{
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> texels(size_t(w) * h * components);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, format, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

class Startup : public testing::Test {
protected:
    void TearDown() override { destroyHeadlessContext(); }
};

const char* twoLights =
    "basepath \"./\"\n"
    "numlights 2\n"
    "light 1\n"
    "cubemap 1\n";

}  // namespace

// Without scene.txt and without files named (a start from the desktop's menu): the start screen, an
// empty scene of opened files, and none of a scene file's reminders (the base path, the light
// pictures); a scene.txt that cannot be read says so there.
TEST_F(Startup, WithoutASceneFileOrFilesTheStartScreenAndNoReminders)
{
    enterTestFolder();
    std::filesystem::remove_all("scene.txt");
    ASSERT_TRUE(createHeadlessContext(16, 16));
    testing::internal::CaptureStderr();
    startViewer(32, nullptr, headlessGetProcAddress, true);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Kestrane Startup"), std::string::npos) << errors;
    EXPECT_TRUE(scene.defaultRig);
    EXPECT_EQ(scene.modelCount, 0);
    EXPECT_TRUE(scene.sceneFile.empty());
    EXPECT_TRUE(appState.notice.empty()) << appState.notice;
    destroyHeadlessContext();

    resetGfxState();
    enterTestFolder();
    std::filesystem::create_directory("scene.txt");   // there, but no file to read
    ASSERT_TRUE(createHeadlessContext(16, 16));
    testing::internal::CaptureStderr();
    startViewer(32, nullptr, headlessGetProcAddress, true);
    errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Kestrane Startup"), std::string::npos) << errors;
    EXPECT_EQ(scene.modelCount, 0);
    EXPECT_NE(appState.notice.find("scene.txt here could not be read"), std::string::npos) << appState.notice;
    std::filesystem::remove_all("scene.txt");
}

TEST_F(Startup, LogLinesGlobalTexturesAndLightCubeMaps)
{
    enterTestFolder();
    for (int f = 0; f < 6; ++f) {
        writeTga(std::string("data/normal_") + faceNames[f] + ".tga", 4, 4, 24, {uint8_t(f * 10), 0, 200});
        writeTga(std::string("data/blurred_") + faceNames[f] + ".tga", 2, 2, 24, {0, uint8_t(f * 20), 0});
    }
    ASSERT_TRUE(startWithScene(32, 32, twoLights));

    std::string log = readText("debuglog.txt");
    std::string head = std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))) + "\n" +
                       reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + "\n\nMax. Texture Units: " +
                       std::to_string(glCaps.maxTextureUnits) + " \n" +
                       reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) + "\n";
    EXPECT_EQ(log.substr(0, head.size()), head);

    EXPECT_NE(normalizationCubeMap, 0u);
    EXPECT_NE(appState.fontBase, 0u);
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, glowTextureLarge);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 1024);
    glBindTexture(GL_TEXTURE_2D, glowTextureSmall);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 64);

    ASSERT_EQ(scene.lights.size(), 2u);
    EXPECT_EQ(scene.lights[0].cubeMapTexture, 0u);  // only lights with a cube map get them
    GLuint sharp = scene.lights[1].cubeMapTexture, blurred = scene.lights[1].blurredCubeMapTexture;
    ASSERT_NE(sharp, 0u);
    ASSERT_NE(blurred, 0u);
    EXPECT_NE(sharp, blurred);
    // Faces in file order onto +X, -X, +Y, -Y, +Z, -Z, RGB from the stored B, G, R.
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> s = cubeFace(sharp, f, GL_RGB, 3), b = cubeFace(blurred, f, GL_RGB, 3);
        ASSERT_EQ(s.size(), 48u);
        EXPECT_EQ(s[0], 200) << f;
        EXPECT_EQ(s[2], f * 10) << f;
        ASSERT_EQ(b.size(), 12u);
        EXPECT_EQ(b[1], f * 20) << f;
    }
}

// A missing face shows the message once per set and leaves black faces; a face of another depth
// than the first is converted instead of being read past its end.
TEST_F(Startup, MissingAndMixedDepthFaces)
{
    enterTestFolder();
    std::filesystem::remove_all("data");
    writeTga("data/normal_east.tga", 2, 2, 32, {10, 20, 30, 40});
    writeTga("data/normal_west.tga", 2, 2, 8, {99});
    for (int f = 2; f < 6; ++f) writeTga(std::string("data/normal_") + faceNames[f] + ".tga", 2, 2, 32, {1, 2, 3, 4});
    writeTga("data/blurred_east.tga", 2, 2, 24, {1, 2, 3});
    // blurred_west and the rest are missing

    testing::internal::CaptureStderr();
    ASSERT_TRUE(startWithScene(16, 16, twoLights));
    std::string errors = testing::internal::GetCapturedStderr();
    size_t first = errors.find("couldn't find cubemap texture");
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("couldn't find cubemap texture", first + 1), std::string::npos) << errors;

    GLuint sharp = scene.lights[1].cubeMapTexture, blurred = scene.lights[1].blurredCubeMapTexture;
    std::vector<uint8_t> east = cubeFace(sharp, 0, GL_RGBA, 4), west = cubeFace(sharp, 1, GL_RGBA, 4);
    EXPECT_EQ(std::vector<uint8_t>(east.begin(), east.begin() + 4), (std::vector<uint8_t>{30, 20, 10, 40}));
    EXPECT_EQ(std::vector<uint8_t>(west.begin(), west.begin() + 4), (std::vector<uint8_t>{99, 99, 99, 255}));
    ASSERT_NE(blurred, 0u);
    std::vector<uint8_t> missing = cubeFace(blurred, 3, GL_RGB, 3);
    ASSERT_EQ(missing.size(), 12u);  // the first face's size
    EXPECT_EQ(missing[0] + missing[1] + missing[2], 0);
}

// The base-path reminder comes after the scene file is read, once; the hardware warning with a
// capped unit count; scene models are constructed and placed at T(position) x Rz(angle).
TEST_F(Startup, RemindersAndModelPlacements)
{
    testing::internal::CaptureStderr();
    ASSERT_TRUE(startWithScene(16, 16,
                               "nummodels 2\nmodel 1\nmodelpos 5 6 7\nmodelangle 90\nmodelname \"nothing.md5mesh\"\n"));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Don't forget to edit the basepath in scene.txt."), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Hardware Capabilities"), std::string::npos) << errors;
    ASSERT_EQ(scene.models.size(), 2u);
    ASSERT_NE(scene.models[1], nullptr);
    const float* p = scene.models[1]->placement;
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);   // x axis turned onto y
    EXPECT_NEAR(p[4], -1, 1e-6);
    EXPECT_EQ(p[12], 5);
    EXPECT_EQ(p[13], 6);
    EXPECT_EQ(p[14], 7);

    resetGfxState();
    destroyHeadlessContext();
    glCapsLimits.maxTextureUnits = 1;
    testing::internal::CaptureStderr();
    const bool started = startHeadless(16, 16);
    errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << errors;
    EXPECT_NE(errors.find("Hardware Capabilities"), std::string::npos) << errors;
    EXPECT_EQ(glCaps.maxTextureUnits, 1);
}
