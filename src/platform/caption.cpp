// The frame-rate caption: once a quarter second has passed since the last update, the frame window's
// caption shows four times the frames counted since. The first call only starts the counter, and the
// last update starts at counter 0, so the second call already writes a caption (showing 4). While
// the main loop sleeps between frames the caption says "idle" instead: a rate counted over frames
// that came one by one, seconds apart, would say nothing true.
// Uses: appWindows.frameWindow, scene.title, std::chrono::steady_clock.
#include "base/state.h"
#include "platform/platform.h"
#include "scene/scene.h"

#include <QWidget>

#include <chrono>
#include <cstdio>

FpsCaption fpsCaption;

// The rate, then the scene or the files shown; names are UTF-8 as the file system gives them.
static void showCaption(const char* rate)
{
    if (!appWindows.frameWindow) return;
    QString title = QStringLiteral("Kestrane  -  FPS: ") + QString::fromLatin1(rate);
    if (!scene.title.empty()) title += QStringLiteral("  -  ") + QString::fromUtf8(scene.title.c_str());
    if (appWindows.frameWindow->windowTitle() != title) appWindows.frameWindow->setWindowTitle(title);
}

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
    int64_t now = Clock::now().time_since_epoch().count();
    if (fps.idle) {
        // The first frame after a sleep: the interval starts here, and the caption says idle until
        // frames have kept coming for one.
        fps.idle = false;
        fps.lastUpdate = now;
        fps.frameCount = 0;
    }
    ++fps.frameCount;
    if (double(now - fps.lastUpdate) / double(fps.frequency) > 0.25) {
        char rate[16];
        std::snprintf(rate, sizeof rate, "%i", fps.frameCount * 4);
        showCaption(rate);
        fps.lastUpdate = now;
        fps.frameCount = 0;
    }
}

void showIdleCaption()
{
    fpsCaption.idle = true;
    showCaption("idle");
}
