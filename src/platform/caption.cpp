// The frame-rate caption: once a quarter second has passed since the last update, the frame window's
// caption shows four times the frames counted since. The first call only starts the counter, and the
// last update starts at counter 0, so the second call already writes a caption (showing 4).
// Uses: appState.frameWindow, std::chrono::steady_clock.
#include "base/state.h"
#include "platform/platform.h"

#include <QWidget>

#include <chrono>
#include <cstdio>

void updateFpsCaption()
{
    static bool notInitialised = true;
    static int64_t frequency = 0;
    static int64_t lastUpdate = 0;
    static int frameCount = 0;
    using Clock = std::chrono::steady_clock;
    if (notInitialised) {
        frequency = Clock::period::den / Clock::period::num;
        if (frequency > 0)
            notInitialised = false;
        lastUpdate = 0;
        return;
    }
    ++frameCount;
    int64_t now = Clock::now().time_since_epoch().count();
    if (double(now - lastUpdate) / double(frequency) > 0.25) {
        char caption[64];
        std::snprintf(caption, sizeof caption, "Kestrane  -  FPS: %i", frameCount * 4);
        if (appState.frameWindow)
            appState.frameWindow->setWindowTitle(QString::fromLatin1(caption));
        lastUpdate = now;
        frameCount = 0;
    }
}
