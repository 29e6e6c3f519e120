// The scene description ("scene.txt"): base path, models and their placements, lights, colours and
// the animated camera. One process-wide instance, `scene`; its defaults hold for what the file lacks.
#pragma once

#include <GL/gl.h>

#include <string>
#include <vector>

class Model;

struct Light {
    float position[4] = {0, 0, 0, 0};        // world position; "lightpos" sets x, y, z and w = 1
    float ambient[4] = {0, 0, 0, 0};         // no keyword reaches it
    float diffuse[4] = {1, 1, 1, 1};         // also the colour of the light's marker point
    float specular[4] = {1, 1, 1, 1};
    float eyePosition[4] = {0, 0, 0, 0};     // position in the eye space of the view being drawn
    int hasCubeMap = 0;                      // nonzero: projects the light cube maps
    GLuint cubeMapTexture = 0;               // sharp light cube map
    GLuint blurredCubeMapTexture = 0;        // blurred light cube map
    float orientation[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};  // x, y, z axes in world space (y and z swapped)
    float nearRadius = 20;                   // only the sharp picture nearer than this
    float farRadius = 100;                   // only the blurred picture from here on
    std::string boneName;                    // empty: not bound to a bone
    int boneModel = 0;                       // model slot whose skeleton holds boneName
    float positionOffset[3] = {0, 0, 0};     // position in the bone's frame
};

struct Scene {
    std::string basePath;                    // always ends in a separator once set
    std::string cameraAnimName;              // empty: none
    std::string cameraJointName;             // empty: none
    float cameraModelPosition[3] = {0, 0, 0};
    float backgroundColor[4] = {0, 0, 0, 0};
    float ambientColor[4] = {0.1f, 0.1f, 0.1f, 1};
    int lightCount = 0;
    std::vector<Light> lights;               // lightCount records
    int modelCount = 0;
    std::vector<std::string> modelFileNames; // modelCount entries, empty until set
    std::vector<std::string> modelAnimNames; // modelCount entries, empty until set
    std::vector<float> modelPositions;       // 3 floats per model slot
    std::vector<float> modelAngles;          // degrees about z, one per model slot
    std::vector<Model*> models;              // filled at start-up; owned by the scene
};

extern Scene scene;

// False when the file did not open (the scene then keeps its defaults).
bool loadSceneFile(const char* fileName);
void initLight(Light& light);
