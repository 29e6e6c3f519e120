// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::loadCameraAnimation(const char* path) {}
void Model::animateCamera(double time) {}
void Model::cameraMatrix(int bone, float result[17]) {}
void Model::boneWorldMatrix(int bone, float result[16]) {}
