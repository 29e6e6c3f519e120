// Fuzz target: an ASE file read by the ASE reader, and what it hands on checked against what the
// completion step relies on, and the model read in runs of a few bytes against the model of one
// run.
#include "input.h"

#include "model/model.h"
#include "model/readers.h"
#include "model/textures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeFuzzInput("fuzz.ase", data, size);
    Model model;
    if (readAse(model, {path})) loadModelTextures(model, path, "");
    checkStaticModel(model);
    checkReadInRuns(model, [&](Model& cut, const ReaderOptions& options) { readAse(cut, {path, nullptr, options}); }, size);
    model.destroy();
    return 0;
}
