// Placeholder: the capability check is not built yet.
#include "app/shell.h"

bool hasGlExtension(const char* name) { return false; }
void checkGlExtensions(ProcAddressLookup lookup) {}
