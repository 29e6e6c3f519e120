// Loads that keep the window answering: the load runs on another thread while this one goes on
// handling events, a long one shows its file and progress, and its textures reach GL at the end.
#include "viewer.h"

#include "render/upload.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <thread>

// The load waits for an event that only this thread's event handling delivers: it can end only if
// the window keeps answering while it runs. Past the progress delay the render area shows the line.
TEST(Loading, TheWindowKeepsAnsweringAndALongLoadShowsItsProgress)
{
    ASSERT_TRUE(viewer::startWithScene(160, 120, "backgroundcolor 0 0 0\n"));
    std::atomic<bool> answered{false};
    std::thread::id loadThread;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { answered = true; }, Qt::QueuedConnection);
    loadKeepingTheWindowAnswering("big.md5mesh", [&] {
        loadThread = std::this_thread::get_id();
        const auto start = std::chrono::steady_clock::now();
        loadProgress.percent = 40;
        while (!answered || std::chrono::steady_clock::now() - start < loadProgressDelay + std::chrono::milliseconds(200))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_TRUE(answered);
    EXPECT_NE(loadThread, std::this_thread::get_id());
    // The progress line: white text over the black background.
    std::vector<uint8_t> rgba;
    readHeadlessPixels(rgba);
    int lit = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) lit += rgba[i] > 128;
    EXPECT_GT(lit, 20);
    destroyHeadlessContext();
}

// A model loaded on the worker gets its textures in GL from this thread once the load is done.
TEST(Loading, TexturesFoundOnTheWorkerReachGl)
{
    ASSERT_TRUE(viewer::startWithScene(64, 64, "basepath ./\n"));
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    {
        std::ofstream tga("paint.tga", std::ios::binary);
        tga.write(reinterpret_cast<const char*>(header), 18);
        for (int i = 0; i < 12; ++i) tga.put(char(200));
    }
    viewer::writeFile("paint.mtl", "newmtl paint\nmap_Kd paint.tga\n");
    viewer::writeFile("quad.obj", "mtllib paint.mtl\nusemtl paint\nv 0 0 0\nv 1 0 0\nv 1 0 1\nvt 0 0\nvt 1 0\nvt 1 1\n"
                                  "f 1/1 2/2 3/3\n");
    runModelLoad = loadKeepingTheWindowAnswering;
    std::vector<std::string> opened;
    Model* model = loadModelFiles("quad.obj", "", opened);
    ASSERT_GT(model->meshCount, 0);
    EXPECT_TRUE(model->meshes[0].hasDiffuse);
    EXPECT_NE(model->meshes[0].diffuseTexture, 0u);
    EXPECT_TRUE(glIsTexture(model->meshes[0].diffuseTexture));
    EXPECT_EQ(opened.size(), 3u);  // the mesh, its material library and the picture
    delete model;
    destroyHeadlessContext();
}
