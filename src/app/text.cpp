// Placeholder: the overlay font is not built yet.
#include "app/shell.h"

GLuint createBitmapFont(const char* faceName, int height) { return 0; }
void drawText(GLuint listBase, const char* text, int column, int row) {}
void deleteBitmapFont(GLuint listBase) {}
