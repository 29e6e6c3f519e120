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
    const JsonValue& files = r.json["files"];
    const char* formats[] = {"md5v10", "iqm", "md5v6", "obj"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(files[i]["kind"].text, "mesh") << i;
        EXPECT_EQ(files[i]["format"].text, formats[i]) << i;
    }
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(files[i]["meshes"][0]["name"].text, "body") << i;
        EXPECT_EQ(files[i]["meshes"][1]["name"].text, "wings") << i;
        EXPECT_EQ(files[i]["meshes"][1]["shader"].text, "models\\kestrel\\wing.tga") << i;
        EXPECT_EQ(files[i]["meshes"][1]["mirroredTriangleCount"].number,
                  files[2]["meshes"][1]["mirroredTriangleCount"].number) << i;
    }
    EXPECT_EQ(files[2]["meshes"][0]["name"].text, "");
}

TEST(InspectFormats, AnimsReportFramesJointsAndTheAnimsOfAnIqmFile)
{
    InspectRun r = runInspect("models/kestrel/kestrel10_idle.md5anim models/kestrel/kestrel_anims.iqm", kSamples);
    ASSERT_TRUE(r.valid) << r.out;
    EXPECT_EQ(r.exitCode, 0);
    const JsonValue& v10 = r.json["files"][0];
    EXPECT_EQ(v10["format"].text, "md5v10");
    EXPECT_EQ(v10["frameCount"].number, 48);
    EXPECT_EQ(v10["frameRate"].number, 24);
    EXPECT_EQ(v10["jointCount"].number, 7);
    EXPECT_EQ(v10["joints"][0]["name"].text, "wing_tip_l");
    EXPECT_EQ(v10["joints"][0]["parent"].number, 2);
    EXPECT_EQ(v10["channelCount"].number, 0);
    const JsonValue& iqm = r.json["files"][1];
    EXPECT_EQ(iqm["kind"].text, "anim");  // an IQM file without meshes
    EXPECT_EQ(iqm["format"].text, "iqm");
    ASSERT_EQ(iqm["anims"].size(), 2u);
    EXPECT_EQ(iqm["anims"][1]["name"].text, "still");
    EXPECT_EQ(iqm["anims"][1]["firstFrame"].number, 48);
    EXPECT_EQ(iqm["anims"][1]["loop"].boolean, true);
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
    auto tipZ = [](const InspectRun& r) { return r.json["files"][0]["bones"][6]["rotation"][2].number; };
    EXPECT_EQ(byName.json["files"][0]["bones"][6]["name"].text, "wing_tip_l");
    EXPECT_EQ(tipZ(byName), tipZ(byNumber));
    EXPECT_NE(tipZ(byName), tipZ(idle));
}

TEST(InspectFormats, AVersion10CameraAnimationMakesItsJointsCameras)
{
    InspectRun r = runInspect("--camera --pose 0,0.5 models/kestrel/kestrel10_idle.md5anim", kSamples);
    ASSERT_TRUE(r.valid) << r.out;
    const JsonValue& c = r.json["files"][0];
    EXPECT_EQ(c["kind"].text, "camera");
    EXPECT_EQ(c["loaded"].boolean, true);
    EXPECT_EQ(c["boneCount"].number, 7);
    EXPECT_EQ(c["cameraMatrix"][16].number, 90);
}

TEST(InspectFormats, AVersionThisBuildDoesNotReadFailsAndSaysSo)
{
    writeText("./v11.md5mesh", "MD5Version 11\nnumJoints 0\nnumMeshes 0\n");
    InspectRun r = runInspect("v11.md5mesh");
    ASSERT_TRUE(r.valid) << r.out;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.json["files"][0]["log"].text,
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
    const JsonValue& plate = r.json["files"][0];
    EXPECT_EQ(plate["kind"].text, "mesh");
    EXPECT_EQ(plate["format"].text, "md3");
    EXPECT_EQ(plate["frameCount"].number, 2);
    EXPECT_EQ(plate["meshes"][0]["name"].text, "plate");
    EXPECT_EQ(plate["meshes"][0]["frameCount"].number, 2);
    EXPECT_EQ(plate["meshes"][0]["textures"]["diffuse"].text, "plate.tga");
    ASSERT_EQ(plate["tags"].size(), 1u);
    EXPECT_EQ(plate["tags"][0]["name"].text, "tag_top");
    EXPECT_EQ(plate["tags"][0]["origin"].size(), 0u);  // not posed
    EXPECT_EQ(plate["bounds"]["max"][0].number, 10);
    const JsonValue& lantern = r.json["files"][1];
    EXPECT_EQ(lantern["frameCount"].number, 3);
    ASSERT_EQ(lantern["meshes"].size(), 3u);
    const char* names[] = {"glass", "cap", "handle"};
    const double vertices[] = {16, 18, 4}, triangles[] = {16, 16, 4};
    for (size_t m = 0; m < 3; m++) {
        EXPECT_EQ(lantern["meshes"][m]["name"].text, names[m]);
        EXPECT_EQ(lantern["meshes"][m]["vertexCount"].number, vertices[m]);
        EXPECT_EQ(lantern["meshes"][m]["triangleCount"].number, triangles[m]);
        EXPECT_EQ(lantern["meshes"][m]["frameCount"].number, 3);
    }
    EXPECT_EQ(lantern["tags"][1]["name"].text, "tag_flame");

    InspectRun posed = runInspect("--pose 0.05 two_frames.md3", md3);
    ASSERT_TRUE(posed.valid) << posed.out;
    const JsonValue& tag = posed.json["files"][0]["tags"][0];
    const double h = std::sqrt(0.5), origin[3] = {1, 2, 2}, axis[9] = {h, h, 0, -h, h, 0, 0, 0, 1};
    ASSERT_EQ(tag["origin"].size(), 3u);
    ASSERT_EQ(tag["axis"].size(), 9u);
    for (size_t k = 0; k < 3; k++) EXPECT_NEAR(tag["origin"][k].number, origin[k], 1e-6) << k;
    for (size_t k = 0; k < 9; k++) EXPECT_NEAR(tag["axis"][k].number, axis[k], 1e-6) << k;
    // Half way: the first triangle has moved half a unit along x, the second risen by 1.5 at most.
    EXPECT_EQ(posed.json["files"][0]["bounds"]["max"][0].number, 10.5);
    EXPECT_EQ(posed.json["files"][0]["bounds"]["max"][2].number, 1.5);
}

}  // namespace
