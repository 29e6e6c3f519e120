// Helpers shared by the OBJ and ASE readers: opening the text, the left-out line count and the material textures.
#include "model/readers.h"

#include "base/files.h"
#include "base/log.h"
#include "model/model.h"

ReaderOptions readerOptions;

FILE* openModelText(const char* path)
{
    FILE* f = openFile(path, "rb");
    if (f) return f;
    logText("cannot open file: ");
    logText(path);
    logText("\n");
    return nullptr;
}

bool readModelText(const char* path, FileBytes& file)
{
    if (readWholeFile(path, file)) return true;
    logText("cannot open file: ");
    logText(path);
    logText("\n");
    return false;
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
