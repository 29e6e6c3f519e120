// Fuzz target: an ASE file, loaded and completed as the viewer loads it.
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
    model.readmeshfromfile(path.c_str(), nullptr);
    model.destroy();
    return 0;
}
