// Fuzz target: an OBJ file and its material library, read by the OBJ reader, and what it hands on
// checked against what the completion step relies on. The input is the OBJ text, optionally
// followed by a line "#MTL" and the library text, written as "fuzz.mtl" beside the OBJ file.
// A comment must change nothing, however long its line: the file with its comments blanked out
// must give the same model. Read in runs of a few bytes, it must give the model of one run.
#include "input.h"

#include "model/model.h"
#include "model/readers.h"
#include "model/textures.h"

#include <cstring>

namespace {

// A line whose first word starts with "#" is a comment: keep the blanks before it and the "#".
size_t objCommentStart(const char* line, const char* end)
{
    const char* p = line;
    while (p < end && isBlank(*p)) p++;
    return p < end && *p == '#' ? size_t(p - line) + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(memmem(text, size, "\n#MTL\n", 6));
    const size_t objSize = split ? size_t(split - text) : size;
    const std::string& path = writeFuzzInput("fuzz.obj", data, objSize);
    if (split) writeFuzzInput("fuzz.mtl", data + objSize + 6, size - objSize - 6);
    else writeFuzzInput("fuzz.mtl", data, 0);

    Model model;
    if (readObj(model, {path})) loadModelTextures(model, path, "");
    checkStaticModel(model);
    checkReadInRuns(model, [&](Model& cut, const ReaderOptions& options) { readObj(cut, {path, nullptr, options}); }, size);

    const std::string blanked = blankComments(data, objSize, objCommentStart);
    if (blanked.compare(0, objSize, text, objSize) != 0) {
        const std::string& blankPath =
            writeFuzzInput("blank.obj", reinterpret_cast<const uint8_t*>(blanked.data()), blanked.size());
        Model other;
        readObj(other, {blankPath});
        if (!sameStaticModel(model, other)) fuzzCheckFailed("blanking out the comments changed the model");
        other.destroy();
    }
    model.destroy();
    return 0;
}
