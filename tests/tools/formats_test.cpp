// kestrane-inspect on the sample kestrel as MD5 version 10 and IQM: the format, the mesh names and
// shaders, an animation's frames and joints, an IQM file's anims, the IQM kind by content, the anim
// picked by name, a camera animation of version 10, and a version this build does not read.
#include "../model/model_files.h"
#include "inspect_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const std::string kSamples = std::string(KESTRANE_SOURCE_DIR) + "/samples";

TEST(InspectFormats, MeshesReportTheirFormatNamesAndShaders)
{
    InspectRun r = runInspect("--basepath ./ models/kestrel/kestrel10.md5mesh models/kestrel/kestrel.iqm "
                              "models/kestrel/kestrel.md5mesh models/floor/floor.obj",
                              kSamples);
    ASSERT_TRUE(r.valid) << r.out;
    EXPECT_EQ(r.exitCode, 0);
    const JsonValue& files = lookup(r.json, "files");
    const char* formats[] = {"md5v10", "iqm", "md5v6", "obj"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(textOf(files, i, "kind"), "mesh") << i;
        EXPECT_EQ(textOf(files, i, "format"), formats[i]) << i;
    }
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(textOf(files, i, "meshes", 0, "name"), "body") << i;
        EXPECT_EQ(textOf(files, i, "meshes", 1, "name"), "wings") << i;
        EXPECT_EQ(textOf(files, i, "meshes", 1, "shader"), "models\\kestrel\\wing.tga") << i;
        EXPECT_EQ(numberOf(files, i, "meshes", 1, "mirroredTriangleCount"),
                  numberOf(files, 2, "meshes", 1, "mirroredTriangleCount")) << i;
    }
    EXPECT_EQ(textOf(files, 2, "meshes", 0, "name"), "");
}

TEST(InspectFormats, AnimsReportFramesJointsAndTheAnimsOfAnIqmFile)
{
    InspectRun r = runInspect("models/kestrel/kestrel10_idle.md5anim models/kestrel/kestrel_anims.iqm", kSamples);
    ASSERT_TRUE(r.valid) << r.out;
    EXPECT_EQ(r.exitCode, 0);
    const JsonValue& v10 = lookup(r.json, "files", 0);
    EXPECT_EQ(textOf(v10, "format"), "md5v10");
    EXPECT_EQ(numberOf(v10, "frameCount"), 48);
    EXPECT_EQ(numberOf(v10, "frameRate"), 24);
    EXPECT_EQ(numberOf(v10, "jointCount"), 7);
    EXPECT_EQ(textOf(v10, "joints", 0, "name"), "wing_tip_l");
    EXPECT_EQ(numberOf(v10, "joints", 0, "parent"), 2);
    EXPECT_EQ(numberOf(v10, "channelCount"), 0);
    const JsonValue& iqm = lookup(r.json, "files", 1);
    EXPECT_EQ(textOf(iqm, "kind"), "anim");  // an IQM file without meshes
    EXPECT_EQ(textOf(iqm, "format"), "iqm");
    ASSERT_EQ(iqm["anims"].size(), 2u);
    EXPECT_EQ(textOf(iqm, "anims", 1, "name"), "still");
    EXPECT_EQ(numberOf(iqm, "anims", 1, "firstFrame"), 48);
    EXPECT_EQ(isTrue(iqm, "anims", 1, "loop"), true);
}

TEST(InspectFormats, PoseTakesAnIqmAnimByNameOrNumber)
{
    InspectRun byName =
        runInspect("--pose 0.5 --anim models/kestrel/kestrel_anims.iqm:still models/kestrel/kestrel.iqm", kSamples);
    InspectRun byNumber =
        runInspect("--pose 0.5 --anim models/kestrel/kestrel_anims.iqm:1 models/kestrel/kestrel.iqm", kSamples);
    InspectRun idle = runInspect("--pose 0.5 --anim models/kestrel/kestrel_anims.iqm models/kestrel/kestrel.iqm", kSamples);
    ASSERT_TRUE(byName.valid && byNumber.valid && idle.valid) << byName.out;
    // "still" holds the first frame: the wing tip rests where the idle loop starts, not where it is at 0.5 s.
    auto tipZ = [](const InspectRun& r) { return numberOf(r.json, "files", 0, "bones", 6, "rotation", 2); };
    EXPECT_EQ(textOf(byName.json, "files", 0, "bones", 6, "name"), "wing_tip_l");
    EXPECT_EQ(tipZ(byName), tipZ(byNumber));
    EXPECT_NE(tipZ(byName), tipZ(idle));
}

TEST(InspectFormats, AVersion10CameraAnimationMakesItsJointsCameras)
{
    InspectRun r = runInspect("--camera --pose 0,0.5 models/kestrel/kestrel10_idle.md5anim", kSamples);
    ASSERT_TRUE(r.valid) << r.out;
    const JsonValue& c = lookup(r.json, "files", 0);
    EXPECT_EQ(textOf(c, "kind"), "camera");
    EXPECT_EQ(isTrue(c, "loaded"), true);
    EXPECT_EQ(numberOf(c, "boneCount"), 7);
    EXPECT_EQ(numberOf(c, "cameraMatrix", 16), 90);
}

TEST(InspectFormats, AVersionThisBuildDoesNotReadFailsAndSaysSo)
{
    writeText("./v11.md5mesh", "MD5Version 11\nnumJoints 0\nnumMeshes 0\n");
    InspectRun r = runInspect("v11.md5mesh");
    ASSERT_TRUE(r.valid) << r.out;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(textOf(r.json, "files", 0, "log"),
              "readmeshfromfile starting, opening file: v11.md5mesh\nv11.md5mesh: MD5Version 11 is not supported\n");
    FILE* p = popen((std::string(KESTRANE_BINARY_DIR) + "/bin/kestrane-inspect v11.md5mesh 2>&1 >/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    std::string err;
    while (fgets(line, sizeof line, p)) err += line;
    pclose(p);
    EXPECT_NE(err.find("v11.md5mesh: MD5Version 11 is not supported\n"), std::string::npos) << err;
}

// An MD3 file: its format and frames, each surface as a mesh with its own frame count, the tags
// (posed with --pose, half way between the plate's two frames here) and the box of the pose shown.
TEST(InspectFormats, Md3FilesReportFramesSurfacesTagsAndBounds)
{
    const std::string md3 = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/md3";
    InspectRun r = runInspect("two_frames.md3 data/models/lantern/lantern.md3", md3);
    ASSERT_TRUE(r.valid) << r.out;
    EXPECT_EQ(r.exitCode, 0);
    const JsonValue& plate = lookup(r.json, "files", 0);
    EXPECT_EQ(textOf(plate, "kind"), "mesh");
    EXPECT_EQ(textOf(plate, "format"), "md3");
    EXPECT_EQ(numberOf(plate, "frameCount"), 2);
    EXPECT_EQ(textOf(plate, "meshes", 0, "name"), "plate");
    EXPECT_EQ(numberOf(plate, "meshes", 0, "frameCount"), 2);
    EXPECT_EQ(textOf(plate, "meshes", 0, "textures", "diffuse"), "plate.tga");
    ASSERT_EQ(itemsOf(plate, "tags").size(), 1u);
    EXPECT_EQ(textOf(plate, "tags", 0, "name"), "tag_top");
    EXPECT_EQ(itemsOf(plate, "tags", 0, "origin").size(), 0u);  // not posed
    EXPECT_EQ(numberOf(plate, "bounds", "max", 0), 10);
    const JsonValue& lantern = lookup(r.json, "files", 1);
    EXPECT_EQ(numberOf(lantern, "frameCount"), 3);
    ASSERT_EQ(itemsOf(lantern, "meshes").size(), 3u);
    const char* names[] = {"glass", "cap", "handle"};
    const double vertices[] = {16, 18, 4}, triangles[] = {16, 16, 4};
    for (size_t m = 0; m < 3; m++) {
        EXPECT_EQ(textOf(lantern, "meshes", m, "name"), names[m]);
        EXPECT_EQ(numberOf(lantern, "meshes", m, "vertexCount"), vertices[m]);
        EXPECT_EQ(numberOf(lantern, "meshes", m, "triangleCount"), triangles[m]);
        EXPECT_EQ(numberOf(lantern, "meshes", m, "frameCount"), 3);
    }
    EXPECT_EQ(textOf(lantern, "tags", 1, "name"), "tag_flame");

    InspectRun posed = runInspect("--pose 0.05 two_frames.md3", md3);
    ASSERT_TRUE(posed.valid) << posed.out;
    const JsonValue& tag = lookup(posed.json, "files", 0, "tags", 0);
    const double h = std::sqrt(0.5), origin[3] = {1, 2, 2}, axis[9] = {h, h, 0, -h, h, 0, 0, 0, 1};
    ASSERT_EQ(itemsOf(tag, "origin").size(), 3u);
    ASSERT_EQ(itemsOf(tag, "axis").size(), 9u);
    for (size_t k = 0; k < 3; k++) EXPECT_NEAR(numberOf(tag, "origin", k), origin[k], 1e-6) << k;
    for (size_t k = 0; k < 9; k++) EXPECT_NEAR(numberOf(tag, "axis", k), axis[k], 1e-6) << k;
    // Half way: the first triangle has moved half a unit along x, the second risen by 1.5 at most.
    EXPECT_EQ(numberOf(posed.json, "files", 0, "bounds", "max", 0), 10.5);
    EXPECT_EQ(numberOf(posed.json, "files", 0, "bounds", "max", 2), 1.5);
}

}  // namespace
