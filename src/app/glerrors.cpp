// Placeholder: the GL error report is not built yet.
#include "app/shell.h"

void reportGlErrors() {}
