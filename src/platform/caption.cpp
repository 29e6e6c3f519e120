// The frame-rate caption: once a quarter second has passed since the last update, the frame window's
// caption shows four times the frames counted since. The first call only starts the counter, and the
// last update starts at counter 0, so the second call already writes a caption (showing 4).
// Uses: appWindows.frameWindow, scene.title, std::chrono::steady_clock.
#include "base/state.h"
#include "platform/platform.h"
#include "scene/scene.h"

#include <QWidget>

#include <chrono>
#include <cstdio>

FpsCaption fpsCaption;

void updateFpsCaption()
{
    FpsCaption& fps = fpsCaption;
    using Clock = std::chrono::steady_clock;
    if (fps.notInitialised) {
        fps.frequency = Clock::period::den / Clock::period::num;
        if (fps.frequency > 0)
            fps.notInitialised = false;
        fps.lastUpdate = 0;
        return;
    }
    ++fps.frameCount;
    int64_t now = Clock::now().time_since_epoch().count();
    if (double(now - fps.lastUpdate) / double(fps.frequency) > 0.25) {
        char caption[64];
        std::snprintf(caption, sizeof caption, "Kestrane  -  FPS: %i", fps.frameCount * 4);
        // The scene or the files shown follow the rate; names are UTF-8 as the file system gives them.
        QString title = QString::fromLatin1(caption);
        if (!scene.title.empty()) title += QStringLiteral("  -  ") + QString::fromUtf8(scene.title.c_str());
        if (appWindows.frameWindow)
            appWindows.frameWindow->setWindowTitle(title);
        fps.lastUpdate = now;
        fps.frameCount = 0;
    }
}
