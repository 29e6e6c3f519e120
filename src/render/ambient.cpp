// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"
#include "scene/scene.h"

void Model::applyPlacement() {}
void Model::drawAmbient(const float colour[3]) {}
void Model::drawAmbientMesh(int m, const float colour[3]) {}
void Model::setLightPos(const Light& light) {}
void Model::drawLights(bool shadowed, const Light* lights, int count, const float eye[3]) {}
