// The animated camera and the bone queries, on camera models built by hand and loaded from files.
#include "base/state.h"
#include "load/load.h"
#include "meshes.h"
#include "rig.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Two cameras; "refcam" switches from cam0 to cam1 after frame 0; cam1's field of view widens.
static void rigCameras(Model& model, std::vector<float> refcamKeys = {0, 1, 1},
                       std::vector<std::string> strings = {"cam0", "cam1"})
{
    rigSkeleton(model, {rigBone("cam0", -1), rigBone("cam1", -1)});
    rigAnimation(model, {{"cam0", "x", 0, 2, 1, 0, 2, {0, 1, 2}},
                         {"refcam", "camera", 0, 2, 1, 0, 2, refcamKeys, strings},
                         {"cam1", "fov", 0, 2, 1, 0, 2, {60, 90, 120}},
                         {"ghost", "fov", 0, 2, 1, 0, 2, {1, 1, 1}}});  // not a bone: writes nothing
    model.boneFov.assign(2, 0.0f);
}

// [SECTION] Camera update

TEST(CameraUpdate, PlaysFromTheFirstClockAndLoops)
{
    struct Step { const char* what; double time; int32_t key, bone; float fov; };
    // S is the first clock, 10.5: camera time T = clock - S, looped over the span 0 ... 2.
    const Step steps[] = {
        {"the first update starts the camera", 10.5, 0, 0, 60},
        {"three quarters into the span", 12.0, 1, 1, 105},
        {"a later loop", 14.0, 1, 1, 105},
        {"the clock before S holds the first keys", 9.5, 0, 0, 60},
        {"far before S", -30.0, 0, 0, 60},
    };
    resetCoreState();   // a new run: the camera start is unset
    Model model;
    rigCameras(model);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        animateCamera(model, s.time);
        EXPECT_EQ(model.cameraKey, s.key);
        EXPECT_EQ(model.cameraBone, s.bone);
        EXPECT_FLOAT_EQ(model.boneFov[1], s.fov);
        EXPECT_EQ(model.boneFov[0], 0);
    }
    EXPECT_EQ(cameraClock.startTime, 10.5);
    // The bones play on the clock itself, not on the camera time: fmod(-30, 2) is 0.
    EXPECT_FLOAT_EQ(model.bones[0].position[0], 0);
    animateCamera(model, 10.5);
    EXPECT_FLOAT_EQ(model.bones[0].position[0], 0.5f);
}

TEST(CameraUpdate, AFirstClockOfZeroIsTheStart)
{
    resetCoreState();   // a new run: the camera start is unset
    Model model;
    rigCameras(model);
    animateCamera(model, 0);
    animateCamera(model, 1.5);
    EXPECT_EQ(cameraClock.startTime, 0);
    EXPECT_EQ(model.cameraBone, 1);
    EXPECT_FLOAT_EQ(model.boneFov[1], 105);
}

TEST(CameraUpdate, RefcamKeysThatNameNoCameraGiveCameraZero)
{
    struct Case { const char* what; float key; std::vector<std::string> strings; };
    const Case cases[] = {
        {"a joint that does not exist", 1, {"cam1", "nobody"}},
        {"beyond the strings", 2, {"cam0", "cam1"}},
        {"a negative key", -1, {"cam0", "cam1"}},
        {"no strings at all", 0, {}},
        {"not a number", NAN, {"cam0", "cam1"}},
        {"far out of range", 1e30f, {"cam0", "cam1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetCoreState();   // a new run: the camera start is unset
        Model model;
        rigCameras(model, {c.key, c.key, c.key}, c.strings);
        model.cameraBone = 1;
        animateCamera(model, 3);
        EXPECT_EQ(model.cameraBone, 0);
    }
}

TEST(CameraUpdate, ASpanOfZeroHoldsTheStart)
{
    resetCoreState();   // a new run: the camera start is unset
    Model model;
    rigSkeleton(model, {rigBone("cam0", -1), rigBone("cam1", -1)});
    rigAnimation(model, {{"refcam", "camera", 1, 1, 10, 0, 1, {1, 0}, {"cam0", "cam1"}},
                         {"cam1", "fov", 1, 1, 10, 0, 1, {75, 20}}});
    model.boneFov.assign(2, 0.0f);
    ASSERT_EQ(model.animation->startTime, model.animation->endTime);
    for (double time : {5.0, 5.3, 17.0}) {
        model.cameraBone = 0;
        animateCamera(model, time);
        EXPECT_EQ(model.cameraBone, 1) << time;
        EXPECT_FLOAT_EQ(model.boneFov[1], 75) << time;
    }
}

TEST(CameraUpdate, NothingWithoutAnAnimation)
{
    resetCoreState();   // a new run: the camera start is unset
    Model model;
    rigSkeleton(model, {rigBone("cam0", -1)});
    model.cameraBone = 7;
    animateCamera(model, 4);
    EXPECT_EQ(model.cameraBone, 7);
    EXPECT_FALSE(cameraClock.started);
}

// [SECTION] Bone queries

TEST(BoneQueries, BoneWorldMatrixAppliesThePlacement)
{
    Model model;
    rigSkeleton(model, {rigBone("a", -1), rigBone("b", -1)});
    rigAnimation(model, {{"b", "yaw", 0, 1, 1, 0, 0, {90}}, {"b", "x", 0, 1, 1, 0, 0, {3}}});
    animate(model, 0);
    float placement[16];
    eulerToMatrix(90, 0, 0, placement);
    placement[12] = 100;
    std::memcpy(model.placement, placement, sizeof placement);
    float w[16];
    boneWorldMatrix(model, 1, w);
    // The bone stands at x 3 in the model, which the placement turns to y 3 and moves by 100.
    std::vector<float> origin = transformPoint(w, 0, 0, 0), axis = transformPoint(w, 1, 0, 0);
    EXPECT_NEAR(origin[0], 100, 1e-4); EXPECT_NEAR(origin[1], 3, 1e-4); EXPECT_NEAR(origin[2], 0, 1e-4);
    EXPECT_NEAR(axis[0], 99, 1e-4); EXPECT_NEAR(axis[1], 3, 1e-4);
    EXPECT_EQ(w[3], 0); EXPECT_EQ(w[7], 0); EXPECT_EQ(w[11], 0); EXPECT_EQ(w[15], 1);

    for (int outside : {-1, 2, 1000}) {
        float untouched[16];
        for (float& f : untouched) f = 5;
        boneWorldMatrix(model, outside, untouched);
        for (float f : untouched) EXPECT_EQ(f, 5) << outside;
    }
}

TEST(BoneQueries, CameraMatrixOfABoneOrOfTheActiveCamera)
{
    resetCoreState();   // a new run: the camera start is unset
    Model model;
    rigCameras(model);
    model.bones[1].localTranslation[2] = 0;
    animateCamera(model, 20);
    animateCamera(model, 21.5);  // cam1 active, its fov 105
    ASSERT_EQ(model.cameraBone, 1);
    struct Case { int bone; int expectedBone; float fov; };
    const Case cases[] = {{-1, 1, 105}, {2, 1, 105}, {99, 1, 105}, {0, 0, 0}, {1, 1, 105}};
    for (const Case& c : cases) {
        float r[17], w[16];
        cameraMatrix(model, c.bone, r);
        boneWorldMatrix(model, c.expectedBone, w);
        EXPECT_EQ(0, std::memcmp(r, w, sizeof w)) << c.bone;
        EXPECT_FLOAT_EQ(r[16], c.fov) << c.bone;
    }
}

TEST(BoneQueries, CameraMatrixNeedsACameraAnimation)
{
    Model unanimated, boneless;
    rigSkeleton(unanimated, {rigBone("cam0", -1)});
    rigAnimation(boneless, {{"refcam", "camera", 0, 1, 1, 0, 0, {0}, {"cam0"}}});
    for (Model* model : {&unanimated, &boneless}) {
        float r[17];
        for (float& f : r) f = 5;
        cameraMatrix(*model, -1, r);
        for (float f : r) EXPECT_EQ(f, 5);
    }
}

// [SECTION] Loaded from a file

TEST(CameraFile, ChannelsMakeTheCameraBones)
{
    resetCoreState();   // a new run: the camera start is unset
    Model model;
    loadCameraAnimation(model, LoadContext(), KESTRANE_SOURCE_DIR "/tests/fixtures/anim/camera.md5anim");
    ASSERT_NE(model.animation, nullptr);
    // Two channels on cam0 and two on cam1 make one bone each; cam0_bounds makes none; the refcam
    // channel's joint is a bone like any other.
    ASSERT_EQ(model.boneCount, 3);
    EXPECT_EQ(model.bones[0].name, "cam0");
    EXPECT_EQ(model.bones[1].name, "cam1");
    EXPECT_EQ(model.bones[2].name, "refcam");
    EXPECT_EQ(model.boneFov, (std::vector<float>{0, 0, 0}));
    for (const Bone& bone : model.bones)
        EXPECT_TRUE(bone.parentName.empty());

    animateCamera(model, 100);   // S = 100: camera time 0, cam0 active
    EXPECT_EQ(model.cameraBone, 0);
    animateCamera(model, 101.5); // camera time 1.5: cam1, its fov half way from 90 to 120
    EXPECT_EQ(model.cameraKey, 1);
    EXPECT_EQ(model.cameraBone, 1);
    float r[17];
    cameraMatrix(model, -1, r);
    EXPECT_NEAR(r[12], 0, 1e-5); EXPECT_NEAR(r[13], 0, 1e-5); EXPECT_NEAR(r[14], 5, 1e-5);
    EXPECT_FLOAT_EQ(r[16], 105);
    // cam0 plays on the clock: fmod(101.5, 2) is frame 1.5, x 1.5, yaw 90.
    cameraMatrix(model, 0, r);
    EXPECT_FLOAT_EQ(r[12], 1.5f);
    EXPECT_NEAR(r[1], 1, 1e-5);  // its x axis turned to y
    EXPECT_EQ(r[16], 0);
}

TEST(CameraFile, AMissingFileLeavesTheModelEmpty)
{
    OwnDebugLog ownLog;
    Model model;
    loadCameraAnimation(model, LoadContext(), "no/such/camera.md5anim");
    EXPECT_EQ(model.animation, nullptr);
    EXPECT_EQ(model.boneCount, 0);
    EXPECT_TRUE(model.boneFov.empty());
    float r[17];
    for (float& f : r) f = 5;
    cameraMatrix(model, -1, r);
    EXPECT_EQ(r[16], 5);
    EXPECT_NE(readDebugLog().find("find animation file no/such/camera.md5anim\n"), std::string::npos);
}
