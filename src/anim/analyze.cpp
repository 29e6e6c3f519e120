// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::analyzeMeshGeometry(int m) {}
void Model::buildEdgeLists() {}
bool Model::verticesCoincide(int m, int a, int b) const { return false; }
