// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::readObj(const char* path) {}
