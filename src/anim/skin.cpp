// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::skinVertices(int m) {}
void Model::updateGeometry() {}
void Model::updateMeshGeometry(int m) {}
