// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/tga.h"

int readTga(const char* path, TgaImage& image) { return 0; }
void freeTga(TgaImage& image) { image = TgaImage(); }
