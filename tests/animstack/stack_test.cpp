// The bone matrices are computed in core without a GL context; here they are held against the
// OpenGL matrix stack itself (glRotatef, glTranslatef, glMultMatrixf on a real context), step by step
// as the bone pass builds them.
#include "../fresh_state.h"
#include "anim/animate.h"
#include "base/maths.h"
#include "app/shell.h"
#include "model/model.h"
#include "platform/headless.h"
#include "scene/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

inline const bool freshStateInstalled = resetBeforeEveryTest(resetGfxState);

namespace {

struct StackContext : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(createHeadlessContext(4, 4));
        glMatrixMode(GL_MODELVIEW);
    }
};

void readModelview(float out[16]) { glGetFloatv(GL_MODELVIEW_MATRIX, out); }

void stackEuler(float yaw, float pitch, float roll, float out[16])
{
    glLoadIdentity();
    glRotatef(yaw, 0, 0, 1);
    glRotatef(pitch, 0, 1, 0);
    glRotatef(roll, 1, 0, 0);
    readModelview(out);
}

void stackProduct(const float left[16], const float right[16], float out[16])  // left * right
{
    glLoadMatrixf(left);
    glMultMatrixf(right);
    readModelview(out);
}

void expectMatrixNear(const float got[16], const float want[16], float tolerance)
{
    for (int e = 0; e < 16; e++)
        EXPECT_NEAR(got[e], want[e], tolerance) << "entry " << e;
}

}  // namespace

TEST_F(StackContext, EulerAndAxisAngleMatchRotate)
{
    const float angles[][3] = {{0, 0, 0}, {90, 0, 0}, {0, -90, 0}, {0, 0, 180}, {37, 12.5f, -71},
                               {170, -170, 45}, {359.5f, 0.25f, -720}, {-33, 89.9f, 1e-3f}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        float ours[16], stack[16];
        eulerToMatrix(a[0], a[1], a[2], ours);
        stackEuler(a[0], a[1], a[2], stack);
        // Ours converts degrees to radians in double precision; a stack that converts in single
        // precision is off by the rounding of the radians, a few 1e-7 for angles near a turn.
        expectMatrixNear(ours, stack, 1e-6f);
    }
    struct Turn { float angle, x, y, z; };
    const Turn turns[] = {{30, 1, 2, 3}, {-75, 0, 0, 4}, {180, 0.5f, -0.5f, 0}, {12, 0, 0, 0},
                          {0, 1, 1, 0}, {1e-4f, 0, 1, 0}, {400, -3, 1, 1e-6f}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(testing::Message() << t.angle << " about " << t.x << "," << t.y << "," << t.z);
        const float axis[3] = {t.x, t.y, t.z};
        float ours[16], stack[16];
        axisAngleToMatrix(t.angle, axis, ours);
        glLoadIdentity();
        glRotatef(t.angle, t.x, t.y, t.z);
        readModelview(stack);
        expectMatrixNear(ours, stack, 1e-6f);
    }
}

TEST_F(StackContext, MultiplyMatchesMultMatrix)
{
    float a[16], b[16], ours[16], stack[16];
    eulerToMatrix(20, 30, 40, a);
    a[12] = 1, a[13] = -2, a[14] = 3;
    eulerToMatrix(-50, 10, 5, b);
    b[12] = 7;
    multiplyMatrices(a, b, ours);  // b * a
    stackProduct(b, a, stack);
    expectMatrixNear(ours, stack, 1e-6f);
}

// A chain of three bones, listed child first, with keyed angles and translations, posed by
// animate and rebuilt with the matrix stack from the same sampled keys.
TEST_F(StackContext, BonePassMatchesTheStack)
{
    Model model;
    model.bones.resize(3);
    const char* names[3] = {"tip", "mid", "root"};
    const int parents[3] = {1, 2, -1};
    for (int b = 0; b < 3; b++) {
        model.bones[b].name = names[b];
        if (parents[b] >= 0) {
            model.bones[b].parent = parents[b];
            model.bones[b].parentName = names[parents[b]];
        }
    }
    model.boneCount = 3;
    Animation* animation = new Animation;
    animation->startTime = 0, animation->endTime = 1;
    const char* attributes[6] = {"x", "y", "z", "pitch", "yaw", "roll"};
    for (int b = 0; b < 3; b++) {
        Bone& bone = model.bones[b];
        float* targets[6] = {&bone.localTranslation[0], &bone.localTranslation[1], &bone.localTranslation[2],
                             &bone.pitch, &bone.yaw, &bone.roll};
        for (int a = 0; a < 6; a++) {
            Channel c;
            c.joint = names[b];
            c.attribute = attributes[a];
            c.bone = &bone;
            c.target = targets[a];
            c.startTime = 0, c.endTime = 1, c.frameRate = 4, c.rangeFirst = 0, c.rangeLast = 3;
            for (int k = 0; k < 4; k++)
                c.keys.push_back(a < 3 ? float(k * (a + 1) - b) : float(37 * k * (a + 1) + 50 * b) - 170);
            c.keyCount = 4;
            animation->channels.push_back(c);
        }
    }
    animation->channelCount = int32_t(animation->channels.size());
    model.animation = animation;

    for (double time : {0.1, 0.37, 0.6, 0.9}) {
        SCOPED_TRACE(testing::Message() << "time " << time);
        animate(model, time);
        float world[3][16];
        for (int b : {2, 1, 0}) {
            const Bone& bone = model.bones[b];
            if (parents[b] >= 0)
                glLoadMatrixf(world[parents[b]]);
            else
                glLoadIdentity();
            glTranslatef(bone.localTranslation[0], bone.localTranslation[1], bone.localTranslation[2]);
            float base[16], from[16], to[16], fromInverse[16], between[16], partial[16], rotation[16];
            readModelview(base);
            stackEuler(bone.angleFrom[1], bone.angleFrom[0], bone.angleFrom[2], from);
            stackEuler(bone.angleTo[1], bone.angleTo[0], bone.angleTo[2], to);
            transposeRotation(from, fromInverse);
            stackProduct(to, fromInverse, between);
            float quaternion[4], axis[3], angle;
            matrixToQuaternion(between, quaternion);
            quaternionToAxisAngle(quaternion, axis, &angle);
            glLoadIdentity();
            glRotatef(angle * bone.angleBlend * degreesPerRadian, axis[0], axis[1], axis[2]);
            readModelview(partial);
            stackProduct(partial, from, rotation);
            stackProduct(base, rotation, world[b]);
            expectMatrixNear(bone.matrix, world[b], 2e-5f);
            EXPECT_NEAR(bone.position[2], world[b][14], 2e-5f);
        }
    }
}

// A model slot's placement is made in core; it is the matrix the stack makes from glTranslatef and
// glRotatef about z, to the bit.
TEST_F(StackContext, SlotPlacementIsTranslateThenRotateToTheBit)
{
    const struct { float position[3], angle; } slots[] = {
        {{0, 0, 0}, 0},      {{-0.0f, 0, -0.0f}, -0.0f}, {{12.5f, -3, 0.1f}, 90},    {{-9, 4.4f, 7}, -37.3f},
        {{1e4f, 2, -3}, 359.9f}, {{0.3f, 0.7f, 0}, 1e-3f},  {{5, 5, 5}, -720},         {{-1, 2, -3}, 0.0741999969f},
    };
    for (const auto& slot : slots) {
        SCOPED_TRACE(testing::Message() << slot.angle << " at " << slot.position[0] << "," << slot.position[1]
                                        << "," << slot.position[2]);
        resetCoreState();
        appendModelSlot("m.obj", "");
        scene.models.assign(1, new Model);
        std::memcpy(&scene.modelPositions[0], slot.position, sizeof slot.position);
        scene.modelAngles[0] = slot.angle;
        placeModel(0);
        glLoadIdentity();
        glTranslatef(slot.position[0], slot.position[1], slot.position[2]);
        glRotatef(slot.angle, 0, 0, 1);
        float stack[16];
        readModelview(stack);
        EXPECT_EQ(std::memcmp(scene.models[0]->placement, stack, sizeof stack), 0);
    }
}
