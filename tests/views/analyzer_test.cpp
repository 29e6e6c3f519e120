// The mesh analyzer (handedness colours, seam and repeated-vertex markers) and the wireframe
// overlay, drawn on the headless context and read back.
#include "fixtures.h"

#include "anim/animate.h"
#include "base/log.h"
#include "load/load.h"

#include <functional>
#include <string>

namespace {

const Rgb red{255, 0, 0}, cyan{0, 255, 255}, white{255, 255, 255}, orange{255, 153, 77};

// A grid of columns x rows vertices with (u, v) running 0..1 across it, split into quads of two
// triangles wound counter-clockwise on screen (the front of a static model), or clockwise (the
// front of a skinned one).
struct Grid {
    std::vector<FixtureVertex> vertices;
    std::vector<std::array<int, 3>> triangles;
    int columns = 0;
    int index(int column, int row) const { return row * columns + column; }
};

Grid makeGrid(const std::vector<float>& xs, const std::vector<float>& ys, bool clockwise)
{
    Grid grid;
    grid.columns = int(xs.size());
    for (size_t r = 0; r < ys.size(); ++r)
        for (size_t c = 0; c < xs.size(); ++c)
            grid.vertices.push_back({xs[c], ys[r], 0, float(c) / (xs.size() - 1), float(r) / (ys.size() - 1)});
    for (int r = 0; r + 1 < int(ys.size()); ++r) {
        for (int c = 0; c + 1 < grid.columns; ++c) {
            int a = grid.index(c, r), b = grid.index(c + 1, r), d = grid.index(c + 1, r + 1), e = grid.index(c, r + 1);
            if (clockwise) {
                grid.triangles.push_back({a, d, b});
                grid.triangles.push_back({a, e, d});
            } else {
                grid.triangles.push_back({a, b, d});
                grid.triangles.push_back({a, d, e});
            }
        }
    }
    return grid;
}

class AnalyzerView : public Canvas {};

// Three quads; the middle one's texture mapping is mirrored.
TEST_F(AnalyzerView, MirroredIslandShowsCyanInARedMeshModulatingTheTexture)
{
    struct Case {
        const char* name;
        int boneCount;
        uint8_t texel;
    };
    for (Case c : {Case{"static, white texture", 0, 255}, Case{"skinned, white texture", 1, 255},
                   Case{"static, grey texture", 0, 128}}) {
        SCOPED_TRACE(c.name);
        open(64, 64, 0, 64, 0, 64);
        Model model;
        model.boneCount = c.boneCount;
        Grid grid = makeGrid({8, 24, 40, 56}, {16, 48}, c.boneCount > 0);
        int m = addFixtureMesh(model, grid.vertices, grid.triangles);
        model.meshes[m].triangles[2].handedness = 0;
        model.meshes[m].triangles[3].handedness = 0;
        model.meshes[m].diffuseTexture = makeTexture({c.texel, c.texel, c.texel}, 1);
        drawAnalyzerTriangles(model);
        read();
        EXPECT_TRUE(near(at(16, 32), {c.texel, 0, 0})) << at(16, 32).r << " " << at(16, 32).g;
        EXPECT_TRUE(near(at(32, 32), {0, c.texel, c.texel}));
        EXPECT_TRUE(near(at(48, 32), {c.texel, 0, 0}));
        EXPECT_TRUE(black(at(32, 56)));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A texture black on its left half and white on its right: which half shows says where the
// texture coordinates came from (the vertex for a skinned model, the file's corner for a static one).
TEST_F(AnalyzerView, TextureCoordinatesComeFromVerticesOrFromTheStaticCorners)
{
    struct Case {
        const char* name;
        int boneCount;
        float vertexU, cornerU;
        bool lit;
    };
    for (Case c : {Case{"static takes the corner", 0, 0.25f, 0.75f, true},
                   Case{"static ignores the vertex", 0, 0.75f, 0.25f, false},
                   Case{"skinned takes the vertex", 1, 0.75f, 0.25f, true},
                   Case{"skinned, dark vertex", 1, 0.25f, 0.75f, false}}) {
        SCOPED_TRACE(c.name);
        open(64, 64, 0, 64, 0, 64);
        Model model;
        model.boneCount = c.boneCount;
        Grid grid = makeGrid({8, 56}, {8, 56}, c.boneCount > 0);
        for (FixtureVertex& v : grid.vertices)
            v.u = c.vertexU;
        int m = addFixtureMesh(model, grid.vertices, grid.triangles);
        if (c.boneCount == 0)
            for (Corner& corner : model.meshes[m].staticCorners)
                corner.u = c.cornerU;
        model.meshes[m].diffuseTexture = makeTexture({0, 0, 0, 255, 255, 255}, 2);
        drawAnalyzerTriangles(model);
        read();
        EXPECT_EQ(at(32, 32).r, c.lit ? 255 : 0);
    }
}

// The front face follows the kind of model, so the faces the frame culls are the model's backs.
TEST_F(AnalyzerView, FrontFaceIsClockwiseForSkinnedAndCounterClockwiseForStaticModels)
{
    struct Case {
        int boneCount;
        bool clockwiseOnScreen;
        bool visible;
    };
    for (Case c : {Case{0, false, true}, Case{0, true, false}, Case{1, true, true}, Case{1, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.boneCount << " " << c.clockwiseOnScreen);
        open(64, 64, 0, 64, 0, 64);
        Model model;
        model.boneCount = c.boneCount;
        Grid grid = makeGrid({8.5f, 56.5f}, {8.5f, 56.5f}, c.clockwiseOnScreen);
        int m = addFixtureMesh(model, grid.vertices, grid.triangles);
        model.meshes[m].diffuseTexture = makeTexture({255, 255, 255}, 1);
        drawAnalyzerTriangles(model);
        read();
        EXPECT_EQ(!black(at(32, 20)), c.visible);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawWireframe(model);
        read();
        EXPECT_EQ(!black(at(8.5f, 32)), c.visible);  // the outline's left side
    }
}

// A 4 x 3 grid with two interior vertices: the left one (5) is split at a texture seam, the right
// one (6) was given twice by the file (vertex 12, same place, same texture coordinates). Drawn as the
// frame draws mode 2: markers, triangles with their markers, open edges.
TEST_F(AnalyzerView, SeamShowsWhiteAndRepeatedVertexOrangeOnTopOfTheMesh)
{
    Grid grid = makeGrid({8.5f, 24.5f, 40.5f, 56.5f}, {8.5f, 32.5f, 56.5f}, false);
    std::vector<FixtureVertex> vertices = grid.vertices;
    vertices.push_back(vertices[6]);     // 12: the repeated base vertex
    vertices.push_back(vertices[5]);     // 13: the clone of 5 with other texture coordinates
    vertices.back().u += 0.5f;
    Model model;
    int m = addFixtureMesh(model, vertices, grid.triangles, 13);
    model.meshes[m].diffuseTexture = makeTexture({255, 255, 255}, 1);
    // Triangles right of vertex 5 take its texture coordinates from the clone.
    for (int t : {3, 8, 9})
        for (int c = 0; c < 3; ++c)
            if (model.meshes[m].textureCorners[3 * t + c] == 5)
                model.meshes[m].textureCorners[3 * t + c] = 13;
    addCopy(model.meshes[m], 6, 12, 0);  // the repeated vertex
    addCopy(model.meshes[m], 5, 13, 2);  // the seam

    drawAnalyzerMarkers(model);
    drawAnalyzerTriangles(model);
    drawOpenEdges(model);
    read();
    EXPECT_TRUE(near(at(24.5f, 32.5f), white));
    EXPECT_TRUE(near(at(40.5f, 32.5f), orange, 3)) << at(40.5f, 32.5f).g << " " << at(40.5f, 32.5f).b;
    EXPECT_TRUE(near(at(32.5f, 20.5f), red));
    EXPECT_TRUE(near(at(32.5f, 36.5f), red));  // just off the markers: size 3, not more
    EXPECT_TRUE(near(at(28.5f, 32.5f), red));
}

// Markers alone over a black target: the lit pixels are exactly the expected 3 x 3 points.
TEST_F(AnalyzerView, MarkersAppearOnlyForSeamsAndRepeatedVertices)
{
    struct Marker {
        float x, y;
        Rgb colour;
    };
    struct Case {
        const char* name;
        std::function<void(Model&, int)> edit;  // edits the 2 x 2 quad mesh plus its spare vertex 4
        std::vector<Marker> markers;
    };
    // Vertices 0 (16.5,16.5), 1 (48.5,16.5), 2 (16.5,48.5), 3 (48.5,48.5); vertex 4 is a base
    // vertex at the place of vertex 0 with the same texture coordinates.
    auto copyTo = [](Model& model, int m, int from, int to) { addCopy(model.meshes[m], from, to, 0); };
    std::vector<Case> cases = {
        {"no seams and no repeated vertices", [](Model&, int) {}, {}},
        {"seam pair", [](Model& model, int m) {
             model.meshes[m].positions[3 * 4 + 0] = 48.5f;   // now a clone of vertex 3 ...
             model.meshes[m].positions[3 * 4 + 1] = 48.5f;
             model.meshes[m].vertices[4].v = 0.5f;              // ... with its own texture coordinates
             model.meshes[m].textureCorners[3 * 1 + 1] = 4;
         }, {{48.5f, 48.5f, white}}},
        {"repeated vertex", [&](Model& model, int m) { copyTo(model, m, 0, 4); }, {{16.5f, 16.5f, orange}}},
        {"copy with other texture coordinates", [&](Model& model, int m) {
             model.meshes[m].vertices[4].u = 0.25f;
             copyTo(model, m, 0, 4);
         }, {}},
        {"copy onto a clone", [&](Model& model, int m) {
             model.meshes[m].vertexCount = 4;
             copyTo(model, m, 0, 4);
         }, {}},
        {"the first copy with the same texture coordinates counts", [&](Model& model, int m) {
             copyTo(model, m, 0, 1);   // other texture coordinates: skipped
             copyTo(model, m, 0, 4);
             copyTo(model, m, 0, 4);
         }, {{16.5f, 16.5f, orange}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(64, 64, 0, 64, 0, 64);
        Model model;
        Grid grid = makeGrid({16.5f, 48.5f}, {16.5f, 48.5f}, false);
        std::vector<FixtureVertex> vertices = grid.vertices;
        vertices.push_back(vertices[0]);
        int m = addFixtureMesh(model, vertices, grid.triangles);
        c.edit(model, m);
        drawAnalyzerMarkers(model);
        read();
        EXPECT_EQ(litPixelCount(), int(9 * c.markers.size()));
        for (const Marker& marker : c.markers)
            EXPECT_TRUE(near(at(marker.x, marker.y), marker.colour, 3));
    }
}

TEST_F(AnalyzerView, WireframeOutlinesTrianglesOverTheSurfaceAndLeavesItsState)
{
    // A grey surface a hair in front of the outlined triangle: the polygon offset must win.
    glDepthFunc(GL_LESS);
    glColor3f(0.25f, 0.25f, 0.25f);
    glFrontFace(GL_CCW);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0.0001f); glVertex3f(64, 0, 0.0001f); glVertex3f(0, 64, 0.0001f);
    glEnd();
    glFrontFace(GL_CW);
    glDepthFunc(GL_LEQUAL);

    Model model;
    int m = addFixtureMesh(model, {{8.5f, 8.5f, 0, 0, 0}, {48.5f, 8.5f, 0, 0, 0}, {8.5f, 48.5f, 0, 0, 0}},
                           {{0, 1, 2}});
    (void)m;
    drawWireframe(model);
    read();
    EXPECT_TRUE(near(at(28.5f, 8.5f), white));
    EXPECT_TRUE(near(at(8.5f, 28.5f), white));
    EXPECT_TRUE(near(at(28.5f, 28.5f), white));
    EXPECT_TRUE(near(at(16.5f, 16.5f), {64, 64, 64}));  // inside: the surface, not filled
    EXPECT_TRUE(near(at(28.5f, 9.5f), {64, 64, 64}));  // one pixel wide

    float pointSize = 0;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    EXPECT_EQ(pointSize, 3.5f);
    GLint polygonMode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LESS);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The analyzer leaves polygons filled, points small and the offset off for the passes after it.
TEST_F(AnalyzerView, AnalyzerLeavesFilledPolygonsAndSmallPoints)
{
    Model model;
    Grid grid = makeGrid({8, 56}, {8, 56}, false);
    int m = addFixtureMesh(model, grid.vertices, grid.triangles);
    model.meshes[m].diffuseTexture = makeTexture({255, 255, 255}, 1);
    drawAnalyzerTriangles(model);
    float pointSize = 0;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    EXPECT_EQ(pointSize, 1.0f);
    GLint polygonMode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_POINT));
    EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A one-bone model read from its files slides 16 units to the right per second of its animation;
// the outline drawn after each frame's animate and skinning is where that pose put the triangle.
TEST_F(AnalyzerView, WireframeFollowsTheAnimation)
{
    Model model;
    loadModel(model, LoadContext(), KESTRANE_SOURCE_DIR "/tests/views/fixtures/slide.md5mesh", KESTRANE_SOURCE_DIR "/tests/views/fixtures/slide.md5anim");
    ASSERT_EQ(model.meshCount, 1);
    ASSERT_NE(model.animation, nullptr);
    struct Case {
        double time;
        float shift;
    };
    for (Case c : {Case{0, 0}, Case{1, 16}, Case{1.5, 24}}) {
        SCOPED_TRACE(c.time);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        animate(model, c.time);
        updateGeometry(model);
        drawWireframe(model);
        read();
        EXPECT_TRUE(near(at(8.5f + c.shift, 24.5f), white));    // the left side
        EXPECT_TRUE(near(at(24.5f + c.shift, 8.5f), white));    // the bottom
        EXPECT_TRUE(black(at(12.5f + c.shift, 12.5f)));         // inside: outline only
        if (c.shift > 0) {
            EXPECT_TRUE(black(at(8.5f, 24.5f)));                // nothing left at the bind pose
        }
    }
}

// A model whose meshes never loaded holds no meshPresent array: nothing is drawn and no GL state
// changes, even with a skeleton and stale per-mesh counts.
TEST_F(AnalyzerView, ModelWithoutMeshesDrawsNothing)
{
    struct Case {
        const char* name;
        std::function<void(Model&)> draw;
    };
    std::vector<Case> cases = {
        {"analyzer markers", [](Model& model) { drawAnalyzerMarkers(model); }},
        {"analyzer triangles", [](Model& model) { drawAnalyzerTriangles(model); }},
        {"wireframe", [](Model& model) { drawWireframe(model); }},
        {"open edges", [](Model& model) { drawOpenEdges(model); }},
        {"silhouette edges", [](Model& model) { drawSilhouetteEdges(model); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(64, 64, 0, 64, 0, 64);
        for (bool withSkeleton : {false, true}) {
            Model model;
            if (withSkeleton) {
                model.bones.push_back(fixtureBone("root", nullptr, 0, {32, 32, 0}));
                model.boneCount = 1;
                model.meshCount = 2;
            }
            c.draw(model);
        }
        read();
        EXPECT_EQ(litPixelCount(), 0);
        GLint depthFunc = 0, frontFace = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        glGetIntegerv(GL_FRONT_FACE, &frontFace);
        EXPECT_EQ(depthFunc, GL_LEQUAL);
        EXPECT_EQ(frontFace, GL_CW);
    }
}

// A damaged mesh: one triangle names a vertex the mesh does not have, and the triangle count claims
// more than the arrays hold. The good triangle is drawn, the rest skipped, and the log says so once.
TEST_F(AnalyzerView, TrianglesOutsideTheArraysAreSkippedAndLoggedOnce)
{
    Model model;
    int m = addFixtureMesh(model, {{8.5f, 8.5f, 0, 0, 0}, {56.5f, 8.5f, 0, 0, 0}, {8.5f, 56.5f, 0, 0, 0}},
                           {{0, 1, 2}, {0, 99, 2}});
    model.meshes[m].triangleCount = 50;
    model.meshes[m].textureCorners[4] = -3;
    model.meshes[m].diffuseTexture = makeTexture({255, 255, 255}, 1);
    for (int frame = 0; frame < 3; ++frame) {
        drawAnalyzerMarkers(model);
        drawAnalyzerTriangles(model);
        drawWireframe(model);
    }
    read();
    EXPECT_TRUE(near(at(20.5f, 20.5f), red));
    std::string text = debugLogText();
    size_t first = text.find("more triangles or vertices than it holds");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("more triangles or vertices", first + 1), std::string::npos);
}

} // namespace
