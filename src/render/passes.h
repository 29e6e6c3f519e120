// The passes a frame runs over each model (app/frame.cpp): the depth and ambient pass, the light
// passes and the shadow volumes. Every call needs a current GL context and runs with the model's
// placement already multiplied onto the modelview matrix (applyPlacement). Drawing a mesh from
// buffer objects refreshes the mesh's GL copy (render/buffers.cpp), so the passes that draw meshes
// take the model as one they may write; the shadow tests and volumes only read it.
#pragma once

class Model;
struct Light;

// render/ambient.cpp
void applyPlacement(const Model& model);
void drawAmbient(Model& model, const float colour[3]);
void drawAmbientMesh(Model& model, int m, const float colour[3]);
void setLightPos(Model& model, const Light& light);
void drawLights(Model& model, bool shadowed, const Light* lights, int count, const float eye[3]);

// render/pointlight.cpp, render/cubelight.cpp: mesh m under count lights, lightPositions their
// places in model space, viewerPos the eye's.
void drawPointLightMesh(Model& model, int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                        int count, const float viewerPos[3]);
void drawCubeLightMesh(Model& model, int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                       int count, const float viewerPos[3]);

// render/shadow.cpp
void updateFacing(const Model& model, int m);
void findSilhouette(const Model& model, int m);
void findSilhouettes(const Model& model);
void drawShadowVolumeMesh(const Model& model, int m);
void drawShadowVolumes(const Model& model, bool debug);
