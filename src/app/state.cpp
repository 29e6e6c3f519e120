// The one reset of every process-wide record gfx holds, wherever it is defined, after core's.
// Each record's start value is the one its type or its definition gives.
#include "app/shell.h"
#include "base/state.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "render/buffers.h"
#include "render/glcaps.h"
#include "render/lightpass.h"
#include "render/normcube.h"
#include "render/passes.h"
#include "scene/scene.h"
#include "views/views.h"

void resetGfxState()
{
    // The windows first: the panel's destruction writes to appState, which core's reset then clears.
    destroyFrameWindow();
    forgetHeldModifiers();
    resetFileWatch();
    removeFrameRequests();
    resetCoreState();

    glCaps = GlCaps();
    glCapsLimits = GlCapsLimits();
    appWindows = AppWindows();
    animationClock = AnimationClock();
    glowTextureLarge = glowTextureSmall = 0;
    for (float& e : eyePosition) e = 0;
    frameCamera = FrameCamera();
    previousMouse = PreviousMouse();

    normalizationCubeMap = 0;
    pointLightScratch = LightPassScratch();
    cubeLightScratch = LightPassScratch();
    shadowScratch = ShadowScratch();
    lightPassNotices = LightPassNotices();
    lightPassOptions = LightPassOptions();
    shadowLight = ShadowLight();
    forgetBufferNames();
    damagedMeshReported = false;

    fileDialog = qtFileDialog;
    folderDialog = qtFolderDialog;
    colourDialog = qtColourDialog;
    menuActions = MenuActions();
    chooserMemory = ChooserMemory();

    keyUpTimes = KeyUpTimes();
    fpsCaption = FpsCaption();
}
