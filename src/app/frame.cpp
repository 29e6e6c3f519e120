// Placeholder: the frame composition is not built yet.
#include "app/shell.h"

GLuint glowTextureLarge = 0, glowTextureSmall = 0;
float eyePosition[3] = {0, 0, 0};

void drawFrame() {}
