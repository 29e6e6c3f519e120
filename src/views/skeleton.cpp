// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::drawSkeleton() {}
void Model::drawCameraFrusta() {}
void Model::drawOpenEdges() {}
void Model::drawSilhouetteEdges() {}
