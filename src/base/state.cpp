// The records of base/state.h. Their reset, with every other process-wide record of core, is
// resetCoreState's (scene/reset.cpp).
#include "base/state.h"

RenderOptions renderOptions;
ViewerCamera viewerCamera;
AppState appState;
LoadProgress loadProgress;
