// kestrane-inspect's --pose and --camera on the animation fixtures: one posed frame shows the whole
// skeleton in place, the camera start is the first time of the list, and the camera's choice,
// field of view and matrix follow the camera clock.
#include "inspect_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The JSON document kestrane-inspect prints for these arguments; invalid when it printed none.
JsonValue inspectPose(const std::string& args, int* exitCode = nullptr)
{
    InspectRun r = runInspect(args);
    if (exitCode) *exitCode = r.exitCode;
    EXPECT_TRUE(r.valid) << r.out;
    return r.json;
}

std::string fixture(const char* name) { return std::string(KESTRANE_SOURCE_DIR "/tests/fixtures/anim/") + name; }

void expectPoint(const JsonValue& point, float x, float y, float z)
{
    ASSERT_EQ(point.size(), 3u);
    EXPECT_NEAR(numberOf(point, 0), x, 1e-5);
    EXPECT_NEAR(numberOf(point, 1), y, 1e-5);
    EXPECT_NEAR(numberOf(point, 2), z, 1e-5);
}

}  // namespace

TEST(InspectPose, OneFramePosesAChildListedBeforeItsParent)
{
    int exitCode = -1;
    JsonValue json = inspectPose("--dump --pose 0.5 --anim " + fixture("child_first.md5anim") + " " +
                                 fixture("child_first.md5mesh"), &exitCode);
    EXPECT_EQ(exitCode, 0);
    const JsonValue& file = lookup(json, "files", 0);
    ASSERT_EQ(numberOf(file, "boneCount"), 2);
    expectPoint(file["bones"][0]["position"], 5, 1, 0);  // the hand, listed first
    expectPoint(file["bones"][1]["position"], 5, 0, 0);  // its parent, the arm
    const JsonValue& vertices = lookup(file, "meshes", 0, "vertices");
    ASSERT_EQ(vertices.size(), 3u);
    expectPoint(vertices[0]["position"], 5, 1, 0);
    expectPoint(vertices[1]["position"], 5, 2, 0);  // offset along x, turned a quarter by the hand
    expectPoint(vertices[2]["position"], 4, 1, 0);
}

TEST(InspectPose, AParentCycleIsLoggedOnceOverManyFrames)
{
    JsonValue json = inspectPose("--pose 0,0.25,0.5,0.75 --anim " + fixture("cycle.md5anim") + " " + fixture("cycle.md5mesh"));
    const JsonValue& file = lookup(json, "files", 0);
    expectPoint(file["bones"][0]["position"], 2, 0, 0);
    expectPoint(file["bones"][1]["position"], 5, 0, 0);
    const std::string& log = textOf(file, "log");
    const std::string line = "bone parents form a cycle: bone \"left\" is posed as a root\n";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST(InspectPose, CameraFollowsTheClockFromTheFirstTime)
{
    // camera.md5anim: cam0 moves along x and turns; cam1 stands at z 5 with a fov of 60, 90, 120
    // on frames 0, 1, 2; refcam picks cam0 on frame 0 and cam1 after it. The span is 2 seconds.
    struct Case {
        const char* what;
        const char* times;
        int bone;
        float fov;       // of cam1, and of the matrix when cam1 is active
        float position[3];
    };
    const Case cases[] = {
        {"S is the first time: 1.5 s into the camera", "10.5,12", 1, 105, {0, 0, 5}},
        {"a single time is the start itself", "12", 0, 60, {0, 0, 0}},
        {"a first time of 0 is the start", "0,1.5", 1, 105, {0, 0, 5}},
        {"the clock before S holds the first keys", "10,9.5", 0, 60, {1.5f, 0, 0}},
        {"one loop later", "10.5,14", 1, 105, {0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonValue json = inspectPose(std::string("--camera --pose ") + c.times + " " + fixture("camera.md5anim"));
        const JsonValue& camera = lookup(json, "files", 0);
        ASSERT_EQ(numberOf(camera, "boneCount"), 3);
        EXPECT_EQ(textOf(camera, "bones", 0, "name"), "cam0");
        EXPECT_EQ(textOf(camera, "bones", 1, "name"), "cam1");
        EXPECT_EQ(textOf(camera, "bones", 2, "name"), "refcam");
        EXPECT_EQ(numberOf(camera, "cameraBone"), c.bone);
        EXPECT_EQ(numberOf(camera, "cameraKey"), c.bone);
        ASSERT_EQ(camera["boneFov"].size(), 3u);
        EXPECT_FLOAT_EQ(float(numberOf(camera, "boneFov", 1)), c.fov);
        EXPECT_EQ(numberOf(camera, "boneFov", 0), 0);
        const JsonValue& matrix = lookup(camera, "cameraMatrix");
        ASSERT_EQ(matrix.size(), 17u);
        EXPECT_FLOAT_EQ(float(numberOf(matrix, 16)), c.bone == 1 ? c.fov : 0.0f);
        EXPECT_NEAR(numberOf(matrix, 12), c.position[0], 1e-5);
        EXPECT_NEAR(numberOf(matrix, 13), c.position[1], 1e-5);
        EXPECT_NEAR(numberOf(matrix, 14), c.position[2], 1e-5);
    }
}
