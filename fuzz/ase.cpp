// Fuzz target: an ASE file read by the ASE reader, and what it hands on checked against what the
// completion step relies on.
#include "model/model.h"

#include "base/invsqrt.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sendDebugLogNowhere();
    buildInvSqrtTable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzFilePath(".ase");
    writeFuzzFile(path, data, size);
    Model model;
    model.readAse(path.c_str());
    checkStaticModel(model);
    model.destroy();
    return 0;
}
