// Fuzz target: the model-config parser on any text, as the config of an MD5 model.
#include "input.h"

#include "model/materials.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ModelConfig config;
    parseModelConfig(reinterpret_cast<const char*>(data), size, "fuzz.cfg", "md5", "model.md5mesh", "dir/", config);
    // Picture names are made relative to the config's directory; anims keep the config's text.
    for (const ConfigSkin& s : config.skins)
        if ((!s.diffuse.empty() && s.diffuse.rfind("dir/", 0) != 0) || (!s.masks.empty() && s.masks.rfind("dir/", 0) != 0))
            fuzzCheckFailed("a skin picture outside the config's directory");
    for (const ConfigBumpMap& b : config.bumpMaps)
        if (!b.normalMap.empty() && b.normalMap.rfind("dir/", 0) != 0) fuzzCheckFailed("a bump map outside the config's directory");
    return 0;
}
