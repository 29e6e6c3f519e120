// Skeletal sampling: the matrix operations, the channel pass and the bone pass on small skeletons.
#include "meshes.h"
#include "rig.h"

#include "base/invsqrt.h"
#include "load/load.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

static void expectNear(const std::vector<float>& got, std::vector<float> want, float tolerance = 1e-5f)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

static std::vector<float> column(const float m[16], int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

// [SECTION] Matrix operations

TEST(Matrices, EulerRollsThenPitchesThenYaws)
{
    struct Case { float yaw, pitch, roll, px, py, pz; std::vector<float> image; };
    const Case cases[] = {
        {90, 0, 0, 1, 0, 0, {0, 1, 0}},     // yaw turns x towards y
        {0, 90, 0, 1, 0, 0, {0, 0, -1}},    // pitch turns x towards -z
        {0, 0, 90, 0, 1, 0, {0, 0, 1}},     // roll turns y towards z
        {90, 90, 0, 1, 0, 0, {0, 0, -1}},   // pitched to -z, which the yaw keeps
        {90, 90, 0, 0, 1, 0, {-1, 0, 0}},   // y is left alone by the pitch, then yawed to -x
        {90, 0, 90, 0, 1, 0, {0, 0, 1}},    // rolled to z first, which the yaw keeps
        {0, 90, 90, 0, 1, 0, {1, 0, 0}},    // rolled to z, then pitched to x
        {-90, 0, 0, 1, 0, 0, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        float m[16];
        eulerToMatrix(c.yaw, c.pitch, c.roll, m);
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        expectNear(transformPoint(m, c.px, c.py, c.pz), c.image);
        EXPECT_EQ(m[3], 0); EXPECT_EQ(m[7], 0); EXPECT_EQ(m[11], 0);
        EXPECT_EQ(m[12], 0); EXPECT_EQ(m[13], 0); EXPECT_EQ(m[14], 0); EXPECT_EQ(m[15], 1);
    }
}

TEST(Matrices, AxisAngleFollowsTheRotateConventions)
{
    struct Case { float angle; float axis[3]; float px, py, pz; std::vector<float> image; };
    const Case cases[] = {
        {90, {0, 0, 1}, 1, 0, 0, {0, 1, 0}},
        {90, {0, 0, 5}, 1, 0, 0, {0, 1, 0}},          // the axis is normalised
        {90, {0, 0, -1}, 1, 0, 0, {0, -1, 0}},
        {120, {1, 1, 1}, 1, 0, 0, {0, 1, 0}},         // a third of a turn about the diagonal
        {120, {2, 2, 2}, 0, 1, 0, {0, 0, 1}},
        {0, {0, 0, 1}, 1, 2, 3, {1, 2, 3}},           // zero angle: identity
        {45, {0, 0, 0}, 1, 2, 3, {1, 2, 3}},          // zero axis: identity
        {180, {0, 1, 0}, 1, 0, 0, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        float m[16];
        axisAngleToMatrix(c.angle, c.axis, m);
        SCOPED_TRACE(testing::Message() << c.angle << " about " << c.axis[0] << "," << c.axis[1] << "," << c.axis[2]);
        expectNear(transformPoint(m, c.px, c.py, c.pz), c.image);
    }
    float identity[16], m[16];
    identityMatrix(identity);
    const float zero[3] = {0, 0, 0};
    axisAngleToMatrix(30, zero, m);
    EXPECT_EQ(0, std::memcmp(m, identity, sizeof m));
}

TEST(Matrices, MultiplyPutsTheSecondOnTheLeft)
{
    float translate[16], turn[16], product[16];
    identityMatrix(translate);
    translate[12] = 1;
    eulerToMatrix(90, 0, 0, turn);
    multiplyMatrices(translate, turn, product);  // turn * translate: translated, then turned
    expectNear(transformPoint(product, 0, 0, 0), {0, 1, 0});
    multiplyMatrices(turn, translate, product);  // translate * turn
    expectNear(transformPoint(product, 0, 0, 0), {1, 0, 0});
    // The result may overwrite an operand.
    multiplyMatrices(translate, turn, turn);
    expectNear(transformPoint(turn, 0, 0, 0), {0, 1, 0});
}

TEST(Matrices, TransposeRotationInvertsATurnAndDropsTranslation)
{
    float m[16], t[16];
    eulerToMatrix(30, -20, 75, m);
    m[12] = 4, m[13] = 5, m[14] = 6, m[3] = 7;
    transposeRotation(m, t);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(t[c * 4 + r], m[r * 4 + c]);
    EXPECT_EQ(t[3], 0); EXPECT_EQ(t[12], 0); EXPECT_EQ(t[13], 0); EXPECT_EQ(t[14], 0); EXPECT_EQ(t[15], 1);
}

TEST(Matrices, QuaternionOfATurnAndTheHalfCircleFallback)
{
    struct Case { float yaw, pitch, roll; std::vector<float> quaternion; };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {0, 0, 0, {0, 0, 0, 1}},
        {90, 0, 0, {0, 0, h, h}},
        {0, -90, 0, {0, -h, 0, h}},
        {180, 0, 0, {0, 0, 1, 0}},   // 1 + trace is 0: the fallback picks the axis
        {0, 180, 0, {0, 1, 0, 0}},
        {0, 0, 180, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        float m[16], q[4];
        eulerToMatrix(c.yaw, c.pitch, c.roll, m);
        matrixToQuaternion(m, q);
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        expectNear({q[0], q[1], q[2], q[3]}, c.quaternion);
    }
    // A matrix with no number in it takes the fallback too.
    float broken[16], q[4];
    identityMatrix(broken);
    broken[0] = NAN;
    matrixToQuaternion(broken, q);
    EXPECT_EQ(q[3], 0);
}

TEST(Matrices, AxisAngleOfAQuaternionStaysANumber)
{
    float axis[3], angle;
    const float half[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    quaternionToAxisAngle(half, axis, &angle);
    EXPECT_NEAR(angle, M_PI / 2, 1e-6);
    expectNear({axis[0], axis[1], axis[2]}, {0, 0, std::sqrt(0.5f)});
    const float overshoot[4] = {0, 0, 0, 1.0000001f};  // rounding past 1
    quaternionToAxisAngle(overshoot, axis, &angle);
    EXPECT_EQ(angle, 0);
}

// [SECTION] Channel pass

// One root bone with a channel of attribute "x": start 0, end 1, 4 frames a second, keys 0, 10, 20, 30
// on frames 0 ... 3 unless the case narrows the range.
TEST(ChannelPass, SamplesLoopsAndClamps)
{
    struct Case { const char* what; double time; int first, last; std::vector<float> keys; float value; };
    const Case cases[] = {
        {"between frames 1 and 2", 0.375, 0, 3, {0, 10, 20, 30}, 15},
        {"on a frame", 0.25, 0, 3, {0, 10, 20, 30}, 10},
        {"a negative clock maps into the loop", -0.625, 0, 3, {0, 10, 20, 30}, 15},
        {"a later loop", 7.375, 0, 3, {0, 10, 20, 30}, 15},
        {"the last frame has no later key", 0.875, 0, 3, {0, 10, 20, 30}, 30},
        {"beyond the range holds the last key", 0.875, 0, 1, {0, 10}, 10},
        {"before the range holds the first key", 0.125, 2, 3, {20, 30}, 20},
        {"a range longer than the keys holds the last key", 0.625, 0, 3, {0, 10}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        rigSkeleton(model, {rigBone("root", -1)});
        rigAnimation(model, {{"root", "x", 0, 1, 4, c.first, c.last, c.keys}});
        animate(model, c.time);
        EXPECT_FLOAT_EQ(model.bones[0].localTranslation[0], c.value);
        EXPECT_FLOAT_EQ(model.bones[0].position[0], c.value);
    }
}

TEST(ChannelPass, FramesBeforeZeroInterpolateBetweenTheirOwnKeys)
{
    // Frames -1, 0, 1 keyed 0, 10, 0. Time 0.25 is frame -0.75: a quarter from frame -1 to frame 0.
    Model model;
    rigSkeleton(model, {rigBone("root", -1)});
    rigAnimation(model, {{"root", "x", -1, 1, 1, -1, 1, {0, 10, 0}}});
    animate(model, 0.25);
    EXPECT_FLOAT_EQ(model.bones[0].localTranslation[0], 2.5f);
    animate(model, 1.25);  // frame 0.25
    EXPECT_FLOAT_EQ(model.bones[0].localTranslation[0], 7.5f);
}

TEST(ChannelPass, YawKeysAcrossTheHalfCircleTurnThroughIt)
{
    Model model;
    rigSkeleton(model, {rigBone("root", -1)});
    rigAnimation(model, {{"root", "yaw", 0, 1, 1, 0, 1, {170, -170}}});
    animate(model, 0.5);
    const Bone& bone = model.bones[0];
    EXPECT_FLOAT_EQ(bone.angleFrom[1], 170);
    EXPECT_FLOAT_EQ(bone.angleTo[1], 190);
    EXPECT_FLOAT_EQ(bone.angleBlend, 0.5f);
    EXPECT_FLOAT_EQ(bone.yaw, 180);
    // Half way through 180 degrees, x points along -x (through 0 it would point along +x).
    expectNear({bone.rotation[0], bone.rotation[1], bone.rotation[2]}, {-1, 0, 0});
    animate(model, 0.25);
    float expected[16];
    eulerToMatrix(175, 0, 0, expected);
    expectNear({bone.rotation[0], bone.rotation[1], bone.rotation[2]}, column(expected, 0));
}

TEST(ChannelPass, EqualKeyOrientationsAreKeptExactly)
{
    Model model;
    rigSkeleton(model, {rigBone("root", -1)});
    rigAnimation(model, {{"root", "yaw", 0, 1, 1, 0, 1, {37, 37}},
                         {"root", "pitch", 0, 1, 1, 0, 1, {12.5f, 12.5f}},
                         {"root", "roll", 0, 1, 1, 0, 1, {-71, -71}}});
    float expected[16];
    eulerToMatrix(37, 12.5f, -71, expected);
    for (double time : {0.0, 0.1, 0.5, 0.9}) {
        animate(model, time);
        const float* r = model.bones[0].rotation;
        const float want[9] = {expected[0], expected[1], expected[2], expected[4], expected[5],
                               expected[6], expected[8], expected[9], expected[10]};
        for (int e = 0; e < 9; e++)
            EXPECT_EQ(r[e], want[e]) << "time " << time << " entry " << e;
    }
}

TEST(ChannelPass, KeysHalfACircleApartTurnAboutTheirOwnAxis)
{
    // The turn between the keys has 1 + trace = 0, so its axis comes from the fallback path.
    struct Case { const char* attribute; float yaw, pitch, roll; };
    const Case cases[] = {{"yaw", 90, 0, 0}, {"pitch", 0, 90, 0}, {"roll", 0, 0, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        Model model;
        rigSkeleton(model, {rigBone("root", -1)});
        rigAnimation(model, {{"root", c.attribute, 0, 1, 1, 0, 1, {0, 180}}});
        animate(model, 0.5);
        float expected[16];
        eulerToMatrix(c.yaw, c.pitch, c.roll, expected);
        const float* r = model.bones[0].rotation;
        for (int col = 0; col < 3; col++)
            expectNear({r[col * 3], r[col * 3 + 1], r[col * 3 + 2]}, column(expected, col));
    }
}

TEST(ChannelPass, UnsampledChannelsAreSkipped)
{
    Model model;
    rigSkeleton(model, {rigBone("root", -1)});
    rigAnimation(model, {{"ghost", "x", 0, 1, 1, 0, 1, {100, 100}},   // joint not in the skeleton
                         {"root", "y", 2, 2, 1, 0, 1, {100, 100}},    // no time span
                         {"root", "z", 0, 1, 1, 0, 1, {}},            // no keys
                         {"root", "x", 0, 1, 1, 0, 1, {3, 3}}});
    model.bones[0].localTranslation[1] = 7;
    model.bones[0].localTranslation[2] = 8;
    animate(model, 0.5);
    expectNear({model.bones[0].position[0], model.bones[0].position[1], model.bones[0].position[2]}, {3, 7, 8});
}

TEST(ChannelPass, AModelWithoutAnimationIsLeftAlone)
{
    Model model;
    rigSkeleton(model, {rigBone("root", -1)});
    model.bones[0].position[0] = 42;
    animate(model, 1.0);
    EXPECT_EQ(model.bones[0].position[0], 42);
}

// [SECTION] Bone pass

TEST(BonePass, ChildrenComposeOnTheirParents)
{
    Model model;
    rigSkeleton(model, {rigBone("root", -1), rigBone("arm", 0), rigBone("hand", 1)});
    rigAnimation(model, {{"root", "yaw", 0, 1, 1, 0, 0, {90}},
                         {"root", "x", 0, 1, 1, 0, 0, {10}},
                         {"arm", "x", 0, 1, 1, 0, 0, {2}},
                         {"hand", "y", 0, 1, 1, 0, 0, {1}}});
    animate(model, 0);
    // The root stands at x 10 turned a quarter; the arm's x step runs along world y.
    expectNear({model.bones[1].position[0], model.bones[1].position[1], model.bones[1].position[2]}, {10, 2, 0});
    expectNear({model.bones[2].position[0], model.bones[2].position[1], model.bones[2].position[2]}, {9, 2, 0});
    float m[16];
    std::memcpy(m, model.bones[2].matrix, sizeof m);
    expectNear(transformPoint(m, 1, 0, 0), {9, 3, 0});
}

// Bones listed before their parents, and parents that form cycles, pose on the first frame.
TEST(BonePass, PosesEveryParentBeforeItsChildren)
{
    struct Case {
        const char* what;
        std::vector<Bone> bones;
        std::vector<int32_t> order;
        std::vector<float> positionX;  // of each bone after one frame
        const char* logged;            // a line the order logs, or null
    };
    // Every bone steps 1 along x from its parent.
    const Case cases[] = {
        {"parents first", {rigBone("a", -1), rigBone("b", 0), rigBone("c", 1)}, {0, 1, 2}, {1, 2, 3}, nullptr},
        {"child listed first", {rigBone("c", 1), rigBone("b", 2), rigBone("a", -1)}, {2, 1, 0}, {3, 2, 1}, nullptr},
        {"two trees", {rigBone("d", 2), rigBone("a", -1), rigBone("b", 1), rigBone("e", -1)}, {1, 2, 0, 3}, {3, 1, 2, 1}, nullptr},
        {"a cycle of two", {rigBone("a", 1), rigBone("b", 0), rigBone("c", 1)}, {0, 1, 2}, {1, 2, 3},
         "bone parents form a cycle: bone \"a\" is posed as a root\n"},
        {"a cycle reached from outside", {rigBone("x", 1), rigBone("y", 2), rigBone("z", 1)}, {1, 0, 2}, {2, 1, 2},
         "bone parents form a cycle: bone \"y\" is posed as a root\n"},
        {"a bone that is its own parent", {rigBone("self", 0, "missing"), rigBone("b", 0)}, {0, 1}, {1, 2},
         "bone parents form a cycle: bone \"self\" is posed as a root\n"},
        {"a parent index out of range", {rigBone("a", 9), rigBone("b", 0)}, {0, 1}, {1, 2},
         "bone \"a\" has a parent index out of range: posed as a root\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnDebugLog ownLog;
        Model model;
        model.bones = c.bones;
        model.boneCount = int32_t(c.bones.size());
        Animation* animation = new Animation;
        for (Bone& bone : model.bones) {
            Channel channel = makeChannel({bone.name, "x", 0, 1, 1, 0, 0, {1}});
            channel.bone = &bone;
            channel.target = &bone.localTranslation[0];
            animation->channels.push_back(channel);
        }
        animation->startTime = 0, animation->endTime = 1;
        model.animation = animation;
        // The first frame already has every bone in place (kestrane-shot draws just one), and
        // later frames keep it there: a bone posed from its own earlier matrix would drift.
        for (int frame = 0; frame < 3; frame++) {
            animate(model, 0.5);
            for (size_t b = 0; b < c.positionX.size(); b++)
                EXPECT_FLOAT_EQ(model.bones[b].position[0], c.positionX[b]) << "bone " << b << " frame " << frame;
        }
        EXPECT_EQ(model.boneOrder, c.order);
        EXPECT_EQ(readDebugLog(), c.logged ? c.logged : "");
    }
}

TEST(BonePass, ANewSkeletonOfTheSameSizeIsOrderedAgain)
{
    Model model;
    rigSkeleton(model, {rigBone("a", -1), rigBone("b", 0)});
    rigAnimation(model, {{"a", "x", 0, 1, 1, 0, 0, {1}}, {"b", "x", 0, 1, 1, 0, 0, {1}}});
    animate(model, 0);
    EXPECT_EQ(model.boneOrder, (std::vector<int32_t>{0, 1}));
    // Replaced by a skeleton with the links the other way round, as a reload would.
    rigSkeleton(model, {rigBone("b", 1), rigBone("a", -1)});
    rigAnimation(model, {{"a", "x", 0, 1, 1, 0, 0, {1}}, {"b", "x", 0, 1, 1, 0, 0, {1}}});
    animate(model, 0);
    EXPECT_EQ(model.boneOrder, (std::vector<int32_t>{1, 0}));
    EXPECT_FLOAT_EQ(model.bones[0].position[0], 2);
}

// [SECTION] Through the readers

static std::string fixture(const char* name) { return std::string(KESTRANE_SOURCE_DIR "/tests/fixtures/anim/") + name; }

TEST(AnimatedFiles, AChildListedBeforeItsParentIsInPlaceOnTheFirstFrame)
{
    buildInvSqrtTable();
    Model model;
    loadModel(model, LoadContext(), fixture("child_first.md5mesh"), fixture("child_first.md5anim"));
    ASSERT_EQ(model.boneCount, 2);
    ASSERT_NE(model.animation, nullptr);
    animate(model, 0.5);
    updateGeometry(model);
    // The arm stands at x 5; the hand one up from it, turned a quarter about z.
    expectNear({model.bones[0].position[0], model.bones[0].position[1], model.bones[0].position[2]}, {5, 1, 0});
    const std::vector<float>& p = model.meshes[0].positions;
    expectNear({p[0], p[1], p[2]}, {5, 1, 0});
    expectNear({p[3], p[4], p[5]}, {5, 2, 0});
    expectNear({p[6], p[7], p[8]}, {4, 1, 0});
}

TEST(AnimatedFiles, ACycleOfParentsIsLoggedOnceAndBroken)
{
    OwnDebugLog ownLog;
    Model model;
    loadModel(model, LoadContext(), fixture("cycle.md5mesh"), fixture("cycle.md5anim"));
    ASSERT_EQ(model.boneCount, 2);
    for (int frame = 0; frame < 4; frame++)
        animate(model, 0.25 * frame);
    // "left" is met first and posed as a root at x 2; "right" follows it, 3 further on.
    EXPECT_FLOAT_EQ(model.bones[0].position[0], 2);
    EXPECT_FLOAT_EQ(model.bones[1].position[0], 5);
    std::string log = readDebugLog();
    const std::string line = "bone parents form a cycle: bone \"left\" is posed as a root\n";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line));
}
