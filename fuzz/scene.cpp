// Fuzz target: the scene file reader on arbitrary bytes. A comment must change nothing, however
// long its line: the file with its comments blanked out must give the same scene.
#include "input.h"

#include "base/state.h"
#include "scene/scene.h"

#include <cstring>

namespace {

// A line that starts with "//" is a comment: keep the "//".
size_t sceneCommentStart(const char* line, const char* end)
{
    return end - line >= 2 && line[0] == '/' && line[1] == '/' ? 2 : 0;
}

template <class T, size_t n>
bool sameBits(const T (&a)[n], const T (&b)[n])
{
    return std::memcmp(a, b, sizeof a) == 0;
}

bool sameLight(const Light& a, const Light& b)
{
    return sameBits(a.position, b.position) && sameBits(a.ambient, b.ambient) && sameBits(a.diffuse, b.diffuse) &&
           sameBits(a.specular, b.specular) && a.hasCubeMap == b.hasCubeMap && sameBits(a.orientation, b.orientation) &&
           std::memcmp(&a.nearRadius, &b.nearRadius, sizeof a.nearRadius) == 0 &&
           std::memcmp(&a.farRadius, &b.farRadius, sizeof a.farRadius) == 0 && a.boneName == b.boneName &&
           a.boneModel == b.boneModel && sameBits(a.positionOffset, b.positionOffset);
}

bool sameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Everything the scene file sets.
bool sameScene(const Scene& a, const Scene& b)
{
    if (a.lightCount != b.lightCount || a.lights.size() != b.lights.size()) return false;
    for (size_t i = 0; i < a.lights.size(); i++)
        if (!sameLight(a.lights[i], b.lights[i])) return false;
    return a.basePath == b.basePath && a.cameraAnimName == b.cameraAnimName && a.cameraJointName == b.cameraJointName &&
           sameBits(a.cameraModelPosition, b.cameraModelPosition) && sameBits(a.backgroundColor, b.backgroundColor) &&
           sameBits(a.ambientColor, b.ambientColor) && a.modelCount == b.modelCount &&
           a.modelFileNames == b.modelFileNames && a.modelAnimNames == b.modelAnimNames &&
           sameFloats(a.modelPositions, b.modelPositions) && sameFloats(a.modelAngles, b.modelAngles) &&
           a.models.size() == b.models.size();
}

void loadFreshScene(const std::string& path)
{
    scene = Scene();
    renderOptions = RenderOptions();
    loadSceneFile(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    loadFreshScene(writeFuzzInput("fuzz.txt", data, size));

    const std::string blanked = blankComments(data, size, sceneCommentStart);
    if (blanked.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) {
        const Scene first = std::move(scene);
        const int displayLights = renderOptions.displayLights;
        loadFreshScene(writeFuzzInput("blank.txt", reinterpret_cast<const uint8_t*>(blanked.data()), blanked.size()));
        if (!sameScene(first, scene) || displayLights != renderOptions.displayLights)
            fuzzCheckFailed("blanking out the comments changed the scene");
    }
    return 0;
}
