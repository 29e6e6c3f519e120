// Kestrane's entry point: the debug log, the windows and their context, start-up, the main loop
// and shut-down. One thread; the context is current from the frame's creation to its destruction.
// Uses: base/log, platform (windows, caption, message boxes), shell (start-up, clock, keys, frame),
// panel (spin controls, refresh).
#include "app/shell.h"
#include "base/log.h"
#include "base/state.h"
#include "panel/panel.h"
#include "platform/platform.h"

#include <GL/gl.h>
#include <QApplication>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

static const char* usageText =
    "Usage: kestrane [--help]\n"
    "Shows scene.txt of the working directory: its models, animations, lights and camera. Every\n"
    "diagnostic goes to debuglog.txt there. F1 in the window lists the keys.\n"
    "\n"
    "  --help    print this text\n";

int main(int argc, char** argv)
{
    // Answered before the window system opens, so that it works without a display (the manual
    // page is made from it at build time).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usageText, stdout);
            return 0;
        }
    }
    openDebugLog();
    QApplication* application = openWindowSystem(argc, argv);
    installMessageBoxes();
    if (!createFrameWindow())
        return 0;   // never happens on Qt: a widget can always be made once the application exists
    // Let the windows take their first sizes (the viewport) and appear before anything is drawn.
    // A window manager may map the window a little later than it was shown; the loading screen
    // needs it on screen, so wait for that a short while.
    QCoreApplication::processEvents();
    for (int waited = 0; waited < 500 && appState.renderWindow && !appState.renderWindow->isExposed(); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCoreApplication::processEvents();
    }
    appState.quitRequested = false;

    const char* swapControlName = nullptr;
    bool swapControl = windowSystemSwapControl(swapControlName);
    startViewer(displayBitsPerPixel(), swapRenderBuffers, renderGetProcAddress, swapControl, swapControlName);
    refreshControlPanel();

    while (!appState.quitRequested) {
        QCoreApplication::processEvents();
        if (appState.quitRequested)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reportGlErrors();
        readClockCounter();
        updateFpsCaption();
        readPanelSpinControls();
        handleKeys();
        refreshControlPanel();
        drawFrame();
        glFlush();
        glFlush();
        swapRenderBuffers();
        std::memset(appState.keyPressed, 0, sizeof appState.keyPressed);
    }

    deleteBitmapFont(appState.fontBase);
    resetGfxState();   // destroys the windows and frees the scene's models
    delete application;
    return 0;
}
