// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"
#include "scene/scene.h"

void Model::drawCubeLightMesh(int m, bool shadowed, const Light* lights, const float* const* lightPositions, int count, const float viewerPos[3]) {}
