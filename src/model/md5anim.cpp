// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

Animation* readAnimation(const char* path) { return nullptr; }
void freeAnimation(Animation* animation) { delete animation; }
void Model::bindAnimation(const char* path) {}
void Model::unbindAnimation() {}
int32_t Model::findBone(const char* name) const { return -1; }
void Model::bindChannels() {}
