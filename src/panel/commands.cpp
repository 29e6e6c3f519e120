// Placeholder: the panel's commands are not built yet; they do nothing.
#include "panel/panel.h"

void loadMeshCommand() {}
void loadAnimationCommand() {}
void loadTextureCommand(int mesh, int model) {}
void loadCameraAnimationCommand() {}
