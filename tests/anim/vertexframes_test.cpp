// Vertex-frame animations and their tags on a made-up model of one triangle and two frames: the
// sampling between and across the frames, the frame walk on the posed positions, the tags, and the
// binding that refuses frames of other meshes.
#include "anim/animate.h"
#include "meshes.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Two frames at 10 frames per second. Frame 0: the triangle in the z = 0 plane, normals up, the tag
// at the origin with the model's axes. Frame 1: the triangle moved 2 along x and its third corner
// raised 2 along z, normals along x, the tag at (4, 2, 0) turned a quarter about z.
const float framePositions[2][9] = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 0, 0, 3, 0, 0, 2, 1, 2}};
const float frameNormals[2][3] = {{0, 0, 1}, {1, 0, 0}};

Animation* twoFrames(int vertexCount = 3)
{
    Animation* a = new Animation();
    a->path = "two.frames";
    VertexAnimation& v = a->vertexFrames;
    v.frameCount = 2;
    v.frameRate = 10;
    MeshFrames mesh;
    mesh.vertexCount = vertexCount;
    for (int f = 0; f < 2; f++)
        for (int i = 0; i < vertexCount; i++) {
            mesh.positions.insert(mesh.positions.end(), framePositions[f] + 3 * (i % 3), framePositions[f] + 3 * (i % 3) + 3);
            mesh.normals.insert(mesh.normals.end(), frameNormals[f], frameNormals[f] + 3);
        }
    v.meshes = {mesh};
    v.tags.names = {"tag_weapon"};
    v.tags.origins = {0, 0, 0, 4, 2, 0};
    v.tags.axes = {1, 0, 0, 0, 1, 0, 0, 0, 1, /* frame 1 */ 0, 1, 0, -1, 0, 0, 0, 0, 1};
    return a;
}

void buildTriangle(Model& model)
{
    buildStaticMesh(model, {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, {{0, 1, 2}});
}

// a + t (b - a) for each of n values.
std::vector<float> lerped(const float* a, const float* b, float t, int n)
{
    std::vector<float> out(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) out[size_t(i)] = a[i] + t * (b[i] - a[i]);
    return out;
}

void expectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what, double time)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " " << i << " at " << time;
}

}  // namespace

// Between two frames positions lerp and normals lerp back to unit length; past the last frame the
// clock blends it into the first and loops, before clock 0 too. Vertices on a copy list (a clone the
// analyzer made) follow their source.
TEST(VertexFrames, SamplingInterpolatesBetweenFramesAndLoops)
{
    Model model;
    buildTriangle(model);
    Mesh& mesh = model.meshes[0];
    resizeVertices(mesh, 4);  // vertex 3: a clone of vertex 0
    mesh.totalVertexCount = 4;
    setLists(mesh.copyOffsets, mesh.copyList, {{3}, {}, {}, {}});
    model.animation = twoFrames();
    model.bindChannels();
    ASSERT_TRUE(model.animation->vertexFrames.bound);

    const AnimationSpan span = animationSpan(model.animation);
    EXPECT_EQ(span.frameCount, 2);
    EXPECT_DOUBLE_EQ(span.length, 0.2);

    const struct {
        double time;
        int from, to;
        float t;
    } cases[] = {
        {0.0, 0, 1, 0},    {0.05, 0, 1, 0.5f}, {0.1, 1, 0, 0},   {0.125, 1, 0, 0.25f},  // the last frame into the first
        {0.2, 0, 1, 0},    {0.275, 0, 1, 0.75f}, {-0.05, 1, 0, 0.5f},                     // looped, before 0 as well
    };
    for (const auto& c : cases) {
        animate(model, c.time);
        const std::vector<float> want = lerped(framePositions[c.from], framePositions[c.to], c.t, 9);
        expectNear(std::vector<float>(mesh.positions.begin(), mesh.positions.begin() + 9), want, "position", c.time);
        expectNear(std::vector<float>(mesh.positions.begin() + 9, mesh.positions.begin() + 12),
                   std::vector<float>(want.begin(), want.begin() + 3), "clone", c.time);

        float positions[9], normals[9];
        ASSERT_TRUE(sampleVertexFrames(model.animation->vertexFrames, 0, c.time, positions, normals));
        std::vector<float> normal = lerped(frameNormals[c.from], frameNormals[c.to], c.t, 3);
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (float& n : normal) n /= length;
        expectNear(std::vector<float>(normals, normals + 3), normal, "normal", c.time);
        expectNear(std::vector<float>(normals + 6, normals + 9), normal, "normal", c.time);
    }
    EXPECT_FALSE(sampleVertexFrames(model.animation->vertexFrames, 1, 0.0, nullptr, nullptr));  // no such mesh
}

// The frame walk reads the posed positions every frame, as for a skinned mesh: the face turns as the
// third corner rises, and the buffers are told the geometry moved.
TEST(VertexFrames, TheFrameWalkMakesNormalsFromThePosedPositions)
{
    skinOptions.tangentFrames = true;
    Model model;
    buildTriangle(model);
    prepareForAnalysis(model);
    analyzeAll(model);
    model.animation = twoFrames();
    model.bindChannels();
    const Mesh& mesh = model.meshes[0];

    animate(model, 0);
    updateGeometry(model);
    const float flatZ = mesh.triangles[0].normal[2];
    EXPECT_NEAR(std::fabs(flatZ), 1, 1e-5f);
    EXPECT_NEAR(mesh.triangles[0].normal[0], 0, 1e-5f);
    const uint32_t version = mesh.geometryVersion;

    animate(model, 0.1);  // frame 1: the third corner 2 above the other two
    updateGeometry(model);
    EXPECT_GT(mesh.geometryVersion, version);
    EXPECT_NEAR(mesh.positions[8], 2, 1e-6f);
    // The face now leans: its normal has a y part and less z, the same sign of z as before.
    EXPECT_GT(std::fabs(mesh.triangles[0].normal[1]), 0.5f);
    EXPECT_LT(std::fabs(mesh.triangles[0].normal[2]), 0.5f);
    EXPECT_GT(mesh.triangles[0].normal[2] * flatZ, 0);
    // The vertex normals are the face's, made unit length with the frame walk's fast estimate.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(mesh.normals[3 * i + 1], mesh.triangles[0].normal[1], 1e-4f) << i;
}

// A tag's origin lerps and its axes lerp back to unit length, looping as the vertices do.
TEST(VertexFrames, TagsInterpolateWithTheFrames)
{
    std::unique_ptr<Animation> a(twoFrames());
    const VertexAnimation& frames = a->vertexFrames;
    EXPECT_EQ(findTag(frames, "tag_weapon"), 0);
    EXPECT_EQ(findTag(frames, "tag_head"), -1);
    const float h = std::sqrt(0.5f);
    const struct {
        double time;
        std::vector<float> origin, axis;
    } cases[] = {
        {0.0, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {0.05, {2, 1, 0}, {h, h, 0, -h, h, 0, 0, 0, 1}},
        {0.1, {4, 2, 0}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {0.15, {2, 1, 0}, {h, h, 0, -h, h, 0, 0, 0, 1}},  // frame 1 back into frame 0
    };
    for (const auto& c : cases) {
        TagPose pose;
        ASSERT_TRUE(sampleTag(frames, 0, c.time, pose));
        expectNear(std::vector<float>(pose.origin, pose.origin + 3), c.origin, "origin", c.time);
        expectNear(std::vector<float>(pose.axis, pose.axis + 9), c.axis, "axis", c.time);
    }
    TagPose none;
    EXPECT_FALSE(sampleTag(frames, 1, 0, none));
}

// Frames of another mesh (another vertex count, or fewer values than their frames need) are not
// bound, with the difference logged, and leave the model where it is; the load does not keep them.
TEST(VertexFrames, FramesOfAnotherMeshAreNotBound)
{
    OwnDebugLog log;
    Model model;
    buildTriangle(model);
    const std::vector<float> before = model.meshes[0].positions;
    for (int variant = 0; variant < 2; variant++) {
        model.animation = variant == 0 ? twoFrames(4) : twoFrames();
        if (variant == 1) model.animation->vertexFrames.meshes[0].normals.resize(3);
        model.bindChannels();
        EXPECT_FALSE(model.animation->vertexFrames.bound) << variant;
        animate(model, 0.05);
        EXPECT_EQ(model.meshes[0].positions, before) << variant;
        model.unbindAnimation();
    }
    closeDebugLog();
    std::ifstream in("debuglog.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("two.frames: not bound to the model: mesh 0 has 4 vertices in the animation, 3 in the model"),
              std::string::npos) << text;
    EXPECT_NE(text.find("mesh 0 lacks positions or normals of its 2 frames"), std::string::npos) << text;
}

// Between frames turned about different axes the lerped axes lean towards each other: the pose
// makes them orthonormal again, x along the lerped x, the frame's handedness kept.
TEST(VertexFrames, TagAxesStayOrthonormalBetweenTurnsAboutDifferentAxes)
{
    std::unique_ptr<Animation> a(twoFrames());
    // Frame 0 a quarter turn about x, frame 1 a quarter turn about y.
    a->vertexFrames.tags.axes = {1, 0, 0, 0, 0, 1, 0, -1, 0, /* frame 1 */ 0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (double time : {0.025, 0.05, 0.08}) {
        TagPose pose;
        ASSERT_TRUE(sampleTag(a->vertexFrames, 0, time, pose));
        const float* x = pose.axis;
        const float* y = pose.axis + 3;
        const float* z = pose.axis + 6;
        auto dot = [](const float* p, const float* q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
        EXPECT_NEAR(dot(x, x), 1, 1e-5f) << time;
        EXPECT_NEAR(dot(y, y), 1, 1e-5f) << time;
        EXPECT_NEAR(dot(z, z), 1, 1e-5f) << time;
        EXPECT_NEAR(dot(x, y), 0, 1e-5f) << time;
        EXPECT_NEAR(dot(x, z), 0, 1e-5f) << time;
        EXPECT_NEAR(dot(y, z), 0, 1e-5f) << time;
        const float cross[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        EXPECT_NEAR(dot(cross, z), 1, 1e-5f) << time;  // right-handed, as both frames are
        // x along the lerp of the two frames' x axes: (1 - t, 0, -t) made unit length.
        const float t = float(time * 10), length = std::sqrt((1 - t) * (1 - t) + t * t);
        EXPECT_NEAR(x[0], (1 - t) / length, 1e-5f) << time;
        EXPECT_NEAR(x[2], -t / length, 1e-5f) << time;
    }
}
