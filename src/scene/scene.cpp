// Placeholder: this file's operations are not built yet; they do nothing.
#include "scene/scene.h"

Scene scene;
void loadSceneFile(const char* fileName) {}
void initLight(Light& light) { light = Light(); }
