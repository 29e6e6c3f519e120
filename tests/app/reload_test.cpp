// Models that leave the scene give their GL names back: a reload, a replacement in place (F3, a
// drop with Shift), a scene file read again, a failed reload and a removal each leave the context
// with as many live textures and buffers as the models still in the scene hold.
#include "viewer.h"

#include "panel/panel.h"

#include <GL/glext.h>

#include <algorithm>
#include <functional>

using namespace viewer;

namespace {

namespace fs = std::filesystem;

// The live names of the context, scanned up to the highest one any model of the scene has held.
struct NameScan {
    GLuint highestTexture = 0, highestBuffer = 0;
    void note()
    {
        for (const Model* model : scene.models)
            if (model)
                for (const Mesh& mesh : model->meshes) {
                    const MeshBuffers& b = mesh.buffers;
                    highestTexture = std::max({highestTexture, mesh.diffuseTexture, mesh.specularTexture,
                                               mesh.normalMapTexture});
                    highestBuffer = std::max({highestBuffer, b.frame, b.uvs, b.indices, b.cornerIndices,
                                              b.wireframe.name, b.seams.name, b.repeats.name});
                }
    }
    int textures() const
    {
        int live = 0;
        for (GLuint name = 1; name <= highestTexture + 16; ++name) live += glIsTexture(name) ? 1 : 0;
        return live;
    }
    int buffers() const
    {
        auto isBuffer = reinterpret_cast<PFNGLISBUFFERPROC>(headlessGetProcAddress("glIsBuffer"));
        int live = 0;
        for (GLuint name = 1; isBuffer && name <= highestBuffer + 16; ++name) live += isBuffer(name) ? 1 : 0;
        return live;
    }
};

// The sample floor (a diffuse map and a height map) and the sample bird with its idle anim
// (diffuse, specular, local and height maps), their folders copied into the test's.
const char* floorScene = "basepath \"./\"\nnummodels 1\nmodel 0\nmodelname \"models/floor/floor.obj\"\n";
const char* birdScene = "basepath \"./\"\nnummodels 1\nmodel 0\nmodelname \"models/kestrel/kestrel.md5mesh\"\n"
                        "modelanim \"models/kestrel/kestrel_idle.md5anim\"\n";

bool startWithSamples(const char* sceneText)
{
    resetGfxState();
    enterTestFolder();
    fs::remove_all("models");
    fs::copy(fs::path(KESTRANE_SOURCE_DIR) / "samples/models", "models", fs::copy_options::recursive);
    if (!startWithScene(96, 96, sceneText)) return false;
    return scene.modelCount == 1 && scene.models[0] && modelLoaded(*scene.models[0], false);
}

class ModelNames : public testing::Test {
protected:
    void TearDown() override { destroyHeadlessContext(); }

    // Drawn before each count, so that the models have made their buffers.
    void drawAndNote()
    {
        drawFrame();
        names.note();
    }
    NameScan names;
};

}  // namespace

// 200 saves of a textured model: the live names stay those of one model.
TEST_F(ModelNames, TwoHundredReloadsLeaveTheNamesOfOneModel)
{
    ASSERT_TRUE(startWithSamples(floorScene));
    drawAndNote();
    const Mesh& mesh = scene.models[0]->meshes[0];
    ASSERT_TRUE(mesh.diffuseTexture && mesh.normalMapTexture && mesh.buffers.frame) << "nothing in GL to give back";
    const int textures = names.textures(), buffers = names.buffers();
    for (int save = 0; save < 200; ++save) {
        ASSERT_TRUE(reloadSlot(0)) << appState.notice;
        drawAndNote();
    }
    EXPECT_EQ(names.textures(), textures);
    EXPECT_EQ(names.buffers(), buffers);
    EXPECT_GT(names.highestTexture, 0u);
}

// Each other way a model leaves its place, twenty times over.
TEST_F(ModelNames, EveryWayAModelLeavesGivesItsNamesBack)
{
    struct Case {
        const char* way;
        const char* sceneText;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"F3 or a drop with Shift: loaded anew in place", floorScene,
         [] { dropFiles({fs::absolute("models/floor/floor.obj").string()}, true); }},
        {"the scene file read again", floorScene, [] { reloadEverything(); }},
        {"removed, then dropped in again", floorScene,
         [] {
             removeFocusedModel();
             ASSERT_EQ(scene.modelCount, 0);
             dropFiles({fs::absolute("models/floor/floor.obj").string()}, false);
         }},
        {"a reload that finds no anim: the model it made goes, the old one stays", birdScene,
         [] {
             fs::rename("models/kestrel/kestrel_idle.md5anim", "idle.away");
             EXPECT_FALSE(reloadSlot(0));
             fs::rename("idle.away", "models/kestrel/kestrel_idle.md5anim");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        names = NameScan();
        ASSERT_TRUE(startWithSamples(c.sceneText));
        drawAndNote();
        const int textures = names.textures(), buffers = names.buffers();
        ASSERT_GT(textures, 0);
        for (int time = 0; time < 20; ++time) {
            c.leave();
            ASSERT_EQ(scene.modelCount, 1);
            ASSERT_TRUE(scene.models[0] && modelLoaded(*scene.models[0], false));
            drawAndNote();
        }
        EXPECT_EQ(names.textures(), textures);
        EXPECT_EQ(names.buffers(), buffers);
        destroyHeadlessContext();
    }
}
