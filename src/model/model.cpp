// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

Model cameraModel;
void (*uploadMeshTextures)(Model&, int) = nullptr;
void (*deleteMeshTextures)(Model&, int) = nullptr;

Model::Model() {}
Model::Model(const char* meshPath, const char* animPath) { readmeshfromfile(meshPath, animPath); }
Model::~Model() {}
void Model::setSpecular(bool on) { specular = on; }
void Model::resetPlacement() {}
void Model::setPlacement(const float matrix[16]) {}
void Model::destroy() {}
