// Helpers shared by the OBJ and ASE readers: per-mesh array sizing and the text number rules.
#include "model/readers.h"

#include "base/files.h"
#include "base/log.h"
#include "model/model.h"


void allocateMeshArrays(Model& model, int count)
{
    model.meshCount = count;
    const size_t n = size_t(count);
    model.edges.assign(n, {});
    model.edgeCount.assign(n, 0);
    model.totalVertexCount.assign(n, 0);
    model.cloneCount.assign(n, 0);
    model.textureCorners.assign(n, {});
    model.staticCorners.assign(n, {});
    model.normalsDone.assign(n, 0);
    model.hasDiffuse.assign(n, 0);
    model.diffuseTexture.assign(n, 0);
    model.diffuseImage.assign(n, TgaImage());
    model.hasHeightMap.assign(n, 0);
    model.normalMapTexture.assign(n, 0);
    model.hasLocalMap.assign(n, 0);
    model.hasSpecular.assign(n, 0);
    model.specularTexture.assign(n, 0);
    model.specularImage.assign(n, TgaImage());
    model.weightCount.assign(n, 0);
    model.triangleCount.assign(n, 0);
    model.vertexCount.assign(n, 0);
    model.weights.assign(n, {});
    model.vertices.assign(n, {});
    model.triangles.assign(n, {});
    model.meshPresent.assign(n, 0);
}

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
    model.loadTextures(name.c_str(), m);
    if (!model.hasDiffuse[m] && !model.hasSpecular[m] && !model.hasHeightMap[m] && !model.hasLocalMap[m])
        model.loadTextures(withBasePath(name.c_str()).c_str(), m);
}
