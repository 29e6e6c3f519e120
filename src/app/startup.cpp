// Placeholder: the start-up sequence is not built yet.
#include "app/shell.h"

void startViewer(int displayBits, void (*swapBuffers)()) {}
