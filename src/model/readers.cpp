// Helpers shared by the OBJ and ASE readers: opening the text, the left-out line count and the material textures.
#include "model/readers.h"

#include "base/files.h"
#include "base/log.h"
#include "model/model.h"


FILE* openModelText(const char* path)
{
    FILE* f = openFile(path, "rt");
    if (!f) {
        logText("cannot open file: ");
        logText(path);
        logText("\n");
        return nullptr;
    }
    static char streamBuffer[1 << 16];
    std::setvbuf(f, streamBuffer, _IOFBF, sizeof streamBuffer);
    return f;
}

void logLeftOut(const char* what, int count, const char* path)
{
    logText(what);
    logText(": ");
    logInt(count);
    logText("in ");
    logText(path);
    logText("\n");
}

void loadMaterialTextures(Model& model, const std::string& name, int m)
{
    // The search runs once the model is complete (loadModelTextures), on every mesh at once.
    model.meshes[m].material.diffuse = name;
}
