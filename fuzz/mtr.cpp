// Fuzz target: the material-file parser on any text.
#include "input.h"

#include "model/materials.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MaterialTable table;
    parseMaterials(reinterpret_cast<const char*>(data), size, "fuzz.mtr", table);
    // Every key is a material key: nothing the search could not have asked for.
    for (const auto& [key, maps] : table)
        if (materialKey(key) != key) fuzzCheckFailed("a material stored under a name that is not its key");
    return 0;
}
