// Placeholder: this file's operations are not built yet; they do nothing.
#include "model/model.h"

void Model::skinVertices(int m) {}
void Model::updateGeometry() {}
void Model::updateMeshGeometry(int m) {}
void cross(const float a[3], const float b[3], float out[3]) {}
void faceFrame(const float p0[3], const float p1[3], const float p2[3], const float s[3], const float t[3],
               bool staticModel, float normal[3], float tangent[3], float bitangent[3]) {}
int32_t handedness(const float normal[3], const float tangent[3], const float bitangent[3], int32_t earlier)
{
    return earlier;
}
