// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::drawAnalyzerMarkers() {}
void Model::drawAnalyzerTriangles() {}
void Model::drawWireframe() {}
