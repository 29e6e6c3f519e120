#include "base/state.h"

RenderOptions renderOptions;
ViewerCamera viewerCamera;
AppState appState;
GlCaps glCaps;
