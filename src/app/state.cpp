// The one reset of every process-wide record gfx holds, wherever it is defined, after core's.
// Each record's start value is the one its type or its definition gives.
#include "app/shell.h"
#include "base/state.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "render/buffers.h"
#include "render/lightpass.h"
#include "render/normcube.h"
#include "views/views.h"

void resetGfxState()
{
    // The windows first: the panel's destruction writes to appState, which core's reset then clears.
    destroyFrameWindow();
    resetFileWatch();
    removeFrameRequests();
    resetCoreState();

    glCapsLimits = GlCapsLimits();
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
    forgetBufferNames();
    damagedMeshReported = false;

    fileDialog = qtFileDialog;
    folderDialog = qtFolderDialog;
    colourDialog = qtColourDialog;
    chooserMemory = ChooserMemory();

    keyUpTimes = KeyUpTimes();
    fpsCaption = FpsCaption();
}
