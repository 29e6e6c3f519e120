// Model loads that keep the window answering: the file is read and the model built on a worker
// thread while this thread keeps the window system's events flowing (user input waits until the
// load is done), and a load that takes longer than loadProgressDelay shows the file and how far it
// has come in the render area. The textures it found go to GL here, on the GL thread, at the end.
// Uses: loadProgress, the deferred texture upload, the platform's buffer swap, the overlay font.
#include "app/shell.h"
#include "base/state.h"
#include "platform/platform.h"
#include "render/upload.h"
#include "scene/scene.h"
#include "views/views.h"

#include <GL/glext.h>
#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

static void drawLoadProgress(const std::string& name, int percent)
{
    char line[300];
    std::snprintf(line, sizeof line, "Loading %s: %i%%", std::filesystem::path(name).filename().c_str(), percent);
    // Between frames: whatever the last frame left enabled must not touch the text.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT);
    glViewport(0, 0, appState.viewportWidth, appState.viewportHeight);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float* bg = scene.backgroundColor;
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (GLenum state : {GL_DEPTH_TEST, GL_ALPHA_TEST, GL_BLEND, GL_LIGHTING, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP})
        glDisable(state);
    disableSecondTextureUnit();
    glColor4f(1, 1, 1, 1);
    drawText(appState.fontBase, line, 0, 2);
    glPopAttrib();
    swapRenderBuffers();
}

void loadKeepingTheWindowAnswering(const std::string& name, const std::function<void()>& load)
{
    using namespace std::chrono;
    std::atomic<bool> done{false};
    loadProgress.percent = 0;
    std::thread worker([&] {
        texturesDeferred = true;
        load();
        done = true;
    });
    const auto start = steady_clock::now();
    auto shown = start;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        std::this_thread::sleep_for(milliseconds(5));
        const auto now = steady_clock::now();
        if (now - start >= loadProgressDelay && now - shown >= milliseconds(50)) {
            drawLoadProgress(name, loadProgress.percent);
            shown = now;
        }
    }
    worker.join();
    uploadDeferredTextures();
}
