// kestrane-shot: renders "scene.txt" of the working directory headlessly with the viewer's own
// start-up and frame, the animation clock held at a fixed time, and writes the render area as PNG.
//
//   kestrane-shot [--size WxH] [--frames N] [--time SECONDS] [options] OUT.png
//   kestrane-shot --thumbnail SIZE --open FILE OUT.png
//
// --open FILE (repeatable) and --anim FILE render those files as the viewer opened from the command
// line shows them (framed, the default light rig) instead of scene.txt. --thumbnail SIZE makes a
// SIZE x SIZE picture without overlay, and fails without writing one when a file does not load.
//
// Exit 0 when the PNG was written, 1 when the context, the render or the file failed (or nothing
// --open named loaded), 2 on a usage error.
#include "app/shell.h"
#include "base/log.h"
#include "base/state.h"
#include "platform/headless.h"
#include "scene/scene.h"

#include <GL/glu.h>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static const char* usageText =
    "Usage: kestrane-shot [--size WxH] [--frames N] [--time SECONDS] [options] OUT.png\n"
    "options: --shadow-mode 0|1|2, --mesh-mode 0|1|2, --stereo 0|1|2, --skeleton, --glow, --no-specular,\n"
    "  --help-screen, --no-lights-display, --animated-camera 0|1,\n"
    "  --camera yaw,inclination,panX,panY,distance, --focus N, --light N,\n"
    "  --max-texture-units N, --without EXTENSION (repeatable),\n"
    "  --open FILE (repeatable), --anim FILE, --no-overlay, --thumbnail SIZE\n";

struct ShotOptions {
    int width = 640 - panelWidth;  // the viewer's first render area: its 640 x 480 frame less the panel
    int height = 480;
    int frames = 1;
    double time = 0;
    int shadowMode = -1, meshMode = -1, stereo = -1, animatedCamera = -1;
    bool skeleton = false, glow = false, noSpecular = false, helpScreen = false, noLightsDisplay = false;
    bool cameraGiven = false;
    float camera[5] = {};
    int focus = -1, light = -1;
    bool noOverlay = false;
    int thumbnail = 0;             // SIZE of --thumbnail; 0 for none
    const char* output = nullptr;
};

static int usage(const char* why)
{
    std::fprintf(stderr, "kestrane-shot: %s\n%s", why, usageText);
    return 2;
}

static bool parseInt(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    out = int(v);
    return true;
}

static bool parseDouble(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return *text && !*end;
}

static bool parseCamera(const char* text, float values[5])
{
    const char* p = text;
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        values[i] = std::strtof(p, &end);
        if (end == p) return false;
        if (i < 4 && *end != ',') return false;
        p = end + (i < 4 ? 1 : 0);
        if (i == 4 && *end) return false;
    }
    return true;
}

// 0 when the arguments were read, else the exit code of a usage error.
static int parseArguments(int argc, char** argv, ShotOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() { return value != nullptr; };
        if (a == "--size") {
            if (!needValue() || std::sscanf(value, "%dx%d", &o.width, &o.height) != 2 || o.width < 1 ||
                o.height < 1 || o.width > 16384 || o.height > 16384)
                return usage("--size takes WxH (1 to 16384 each)");
            ++i;
        } else if (a == "--frames") {
            if (!needValue() || !parseInt(value, 1, 1000000, o.frames)) return usage("--frames takes N >= 1");
            ++i;
        } else if (a == "--time") {
            if (!needValue() || !parseDouble(value, o.time)) return usage("--time takes SECONDS");
            ++i;
        } else if (a == "--shadow-mode" || a == "--mesh-mode" || a == "--stereo") {
            int& target = a == "--shadow-mode" ? o.shadowMode : a == "--mesh-mode" ? o.meshMode : o.stereo;
            if (!needValue() || !parseInt(value, 0, 2, target)) return usage((a + " takes 0, 1 or 2").c_str());
            ++i;
        } else if (a == "--animated-camera") {
            if (!needValue() || !parseInt(value, 0, 1, o.animatedCamera))
                return usage("--animated-camera takes 0 or 1");
            ++i;
        } else if (a == "--camera") {
            if (!needValue() || !parseCamera(value, o.camera))
                return usage("--camera takes yaw,inclination,panX,panY,distance");
            o.cameraGiven = true;
            ++i;
        } else if (a == "--focus" || a == "--light") {
            int& target = a == "--focus" ? o.focus : o.light;
            if (!needValue() || !parseInt(value, -1000000, 1000000, target))
                return usage((a + " takes N").c_str());
            ++i;
        } else if (a == "--max-texture-units") {
            if (!needValue() || !parseInt(value, 0, 1000, glCapsLimits.maxTextureUnits))
                return usage("--max-texture-units takes N >= 0");
            ++i;
        } else if (a == "--without") {
            if (!needValue()) return usage("--without takes an extension name");
            glCapsLimits.hiddenExtensions.push_back(value);
            ++i;
        } else if (a == "--open" || a == "--anim") {
            if (!needValue()) return usage((a + " takes a FILE").c_str());
            appState.openFiles.push_back(value);
            ++i;
        } else if (a == "--thumbnail") {
            if (!needValue() || !parseInt(value, 1, 16384, o.thumbnail)) return usage("--thumbnail takes SIZE (1 to 16384)");
            ++i;
        } else if (a == "--no-overlay") {
            o.noOverlay = true;
        } else if (a == "--skeleton") {
            o.skeleton = true;
        } else if (a == "--glow") {
            o.glow = true;
        } else if (a == "--no-specular") {
            o.noSpecular = true;
        } else if (a == "--help-screen") {
            o.helpScreen = true;
        } else if (a == "--no-lights-display") {
            o.noLightsDisplay = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(usageText, stdout);
            std::exit(0);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage(("unknown option " + a).c_str());
        } else if (!o.output) {
            o.output = argv[i];
        } else {
            return usage("only one OUT.png");
        }
    }
    if (!o.output) return usage("no OUT.png given");
    if (o.thumbnail) {
        if (appState.openFiles.empty()) return usage("--thumbnail needs --open FILE");
        o.width = o.height = o.thumbnail;
        o.noOverlay = true;
    }
    return 0;
}

// What the render window's first size message does: viewport, projection and modelview.
static void sizeRenderArea(int width, int height)
{
    appState.viewportWidth = width;
    appState.viewportHeight = height < 1 ? 1 : height;
    glViewport(0, 0, width, appState.viewportHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, double(width) / appState.viewportHeight, 1, 20000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

int main(int argc, char** argv)
{
    ShotOptions o;
    if (int code = parseArguments(argc, argv, o)) return code;

    // Message boxes go to stderr, and the font needs a GUI application but no display.
    setenv("KESTRANE_NONINTERACTIVE", "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication application(qtArgc, qtArgv);

    openDebugLog();
    if (!createHeadlessContext(o.width, o.height)) {
        std::fputs("kestrane-shot: no headless GL context (EGL)\n", stderr);
        return 1;
    }
    sizeRenderArea(o.width, o.height);
    holdAnimationClock(o.time);

    if (o.shadowMode >= 0) renderOptions.shadowMode = o.shadowMode;
    if (o.meshMode >= 0) renderOptions.meshRenderMode = o.meshMode;
    if (o.stereo >= 0) renderOptions.stereoMode = o.stereo;
    if (o.animatedCamera >= 0) renderOptions.animatedCameraEnabled = o.animatedCamera;
    if (o.skeleton) renderOptions.showSkeleton = true;
    if (o.glow) renderOptions.glowEnabled = 1;
    if (o.noSpecular) renderOptions.specularEnabled = 0;
    if (o.helpScreen) renderOptions.showHelp = true;
    if (o.noOverlay) renderOptions.showOverlay = false;

    const char* swapControlName = nullptr;
    bool swapControl = headlessSwapControl(swapControlName);
    startViewer(32, nullptr, headlessGetProcAddress, swapControl, swapControlName);

    // The scene file sets the light markers and opened files the camera; the command line has the last word.
    if (o.cameraGiven) {
        viewerCamera.yaw = o.camera[0];
        viewerCamera.inclination = o.camera[1];
        viewerCamera.panX = o.camera[2];
        viewerCamera.panY = o.camera[3];
        viewerCamera.distance = o.camera[4];
    }
    if (o.noLightsDisplay) renderOptions.displayLights = 0;
    if (o.focus != -1) appState.focusedModel = o.focus;
    if (o.light != -1) appState.selectedLight = o.light;
    if (!appState.notice.empty()) std::fprintf(stderr, "kestrane-shot: %s\n", appState.notice.c_str());
    // A thumbnail of a file that did not load would show an empty picture as if it were the file;
    // so would any picture when nothing --open named loaded.
    bool nothingOpened = !appState.openFiles.empty() && scene.defaultRig;
    for (int j = 0; nothingOpened && j < scene.modelCount && size_t(j) < scene.models.size(); ++j)
        nothingOpened = !scene.models[j] || !modelLoaded(*scene.models[j], false);
    if ((o.thumbnail && !openedFilesLoaded()) || nothingOpened) {
        std::fputs("kestrane-shot: the file did not load; no picture written (debuglog.txt says why)\n", stderr);
        deleteBitmapFont(appState.fontBase);
        destroyHeadlessContext();
        resetGfxState();
        return 1;
    }

    for (int frame = 0; frame < o.frames; ++frame) {
        reportGlErrors();
        readClockCounter();
        drawFrame();
        // Finished, not only flushed: with flushes alone the software renderer holds on to frame
        // after frame, and a long run grows by hundreds of megabytes.
        glFinish();
    }
    reportGlErrors();

    bool written = writeRenderAreaPng(o.output, o.width, o.height);
    deleteBitmapFont(appState.fontBase);
    destroyHeadlessContext();
    resetGfxState();   // frees the scene's models
    if (!written) {
        std::fprintf(stderr, "kestrane-shot: cannot write %s\n", o.output);
        return 1;
    }
    return 0;
}
