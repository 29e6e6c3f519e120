// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::updateFacing(int m) {}
void Model::findSilhouette(int m) {}
void Model::findSilhouettes() {}
void Model::drawShadowVolumeMesh(int m) {}
void Model::drawShadowVolumes(bool debug) {}
