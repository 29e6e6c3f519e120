// A reload whose file now reads but gives no triangle to draw is a reload that failed: the model as
// it was stays in its slot, and the notice says the reload failed.
#include "viewer.h"

#include "../box_obj.h"
#include "../empty_loads.h"
#include "load/load.h"

TEST(Reload, AFileWithoutATriangleKeepsTheModelThatWasThere)
{
    ASSERT_TRUE(viewer::startWithScene(64, 64, "basepath ./\n"));
    viewer::writeFile("box.obj", boxObj(1));
    const int slot = appendModelSlot("box.obj", "");
    scene.models[size_t(slot)] = loadSlotModel(slot);
    Model* good = scene.models[size_t(slot)];
    ASSERT_TRUE(hasTriangles(*good));
    const int triangles = modelInfo(*good).triangles;
    for (const EmptyLoad& e : emptyLoads()) {
        viewer::writeFile(e.name, e.text);
        scene.modelFileNames[size_t(slot)] = e.name;
        EXPECT_FALSE(reloadSlot(slot)) << e.name;
        EXPECT_EQ(scene.models[size_t(slot)], good) << e.name;
        EXPECT_EQ(modelInfo(*scene.models[size_t(slot)]).triangles, triangles) << e.name;
        EXPECT_NE(appState.notice.find("failed"), std::string::npos) << e.name << ": " << appState.notice;
    }
    scene.modelFileNames[size_t(slot)] = "box.obj";
    EXPECT_TRUE(reloadSlot(slot));
    destroyHeadlessContext();
}
