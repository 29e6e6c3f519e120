// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"
#include "scene/scene.h"

void Model::readmeshfromfile(const char* path, const char* animPath) {}
int Model::readMeshDetails(const char* path, int m) { return 0; }
std::string withBasePath(const char* name) { return scene.basePath + (name ? name : ""); }
