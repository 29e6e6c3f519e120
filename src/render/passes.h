// The passes a frame runs over each model (app/frame.cpp): the depth and ambient pass, the light
// passes and the shadow volumes. Every call needs a current GL context and runs with the model's
// placement already multiplied onto the modelview matrix (applyPlacement). Drawing a mesh from
// buffer objects refreshes the mesh's GL copy (render/buffers.cpp), so the passes that draw meshes
// take the model as one they may write; the shadow tests and volumes only read it.
#pragma once

class Model;
struct Light;

// render/ambient.cpp. The light positions a frame hands the passes are in the eye space of the
// view being drawn, 3 floats a light; eye is the viewer's.
void applyPlacement(const Model& model);
void drawAmbient(Model& model, const float colour[3]);
void drawAmbientMesh(Model& model, int m, const float colour[3]);
// shadowLight from a light's eye-space position, in the coordinates of the modelview of now.
void setLightPos(const float lightEyePosition[3]);
void drawLights(Model& model, bool shadowed, const Light* lights, const float* lightEyePositions, int count,
                const float eye[3]);

// What the frame switches for the light passes (render/lightpass.cpp): the specular highlights
// (renderOptions.specularEnabled, copied at every frame's start).
struct LightPassOptions {
    bool specular = false;
};
extern LightPassOptions lightPassOptions;

// render/pointlight.cpp, render/cubelight.cpp: mesh m under count lights, lightPositions their
// places in model space, viewerPos the eye's.
void drawPointLightMesh(Model& model, int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                        int count, const float viewerPos[3]);
void drawCubeLightMesh(Model& model, int m, bool shadowed, const Light* lights, const float* const* lightPositions,
                       int count, const float viewerPos[3]);

// render/shadow.cpp: the facing tests and volumes against shadowLight, the light in the
// coordinates of the model they are run for (setLightPos).
struct ShadowLight {
    float position[4] = {0, 0, 0, 1};
};
extern ShadowLight shadowLight;

void updateFacing(const Model& model, int m);
void findSilhouette(const Model& model, int m);
void findSilhouettes(const Model& model);
void drawShadowVolumeMesh(const Model& model, int m);
void drawShadowVolumes(const Model& model, bool debug);
