// The scene file reader on small scene files written for each case.
#include "anim/animate.h"
#include "base/files.h"
#include "base/log.h"
#include "base/state.h"
#include "model/images.h"
#include "model/model.h"
#include "model/readers.h"
#include "scene/scene.h"

// Its fixture helpers give every test a folder (and a debug log) of its own.
#include "../model/model_files.h"

#include <gtest/gtest.h>

#include <string>

// Loads text as a scene file into a fresh scene and returns the debug log it wrote.
static std::string loadScene(const std::string& text)
{
    resetCoreState();
    openDebugLog();
    { std::ofstream("scene_case.txt", std::ios::binary) << text; }
    loadSceneFile("scene_case.txt");
    return debugLogText();
}

TEST(SceneFile, EmptyOrCommentsOnlyKeepsDefaults)
{
    for (const char* text : {"", "// basepath C:\\x\n//numlights 3\n", "\n\n"}) {
        EXPECT_EQ(loadScene(text), "") << text;
        EXPECT_EQ(scene.basePath, "");
        EXPECT_EQ(scene.lightCount, 0);
        EXPECT_EQ(scene.modelCount, 0);
        EXPECT_FLOAT_EQ(scene.ambientColor[0], 0.1f);
        EXPECT_FLOAT_EQ(scene.ambientColor[3], 1.0f);
        EXPECT_EQ(renderOptions.displayLights, 1);
    }
}

TEST(SceneFile, MissingFileIsLogged)
{
    loadSceneFile("no_such_scene.txt");
    EXPECT_EQ(debugLogText(), "scene data file not found: no_such_scene.txt\n");
    EXPECT_EQ(scene.lightCount, 0);
}

TEST(SceneFile, ColoursPositionsAndTheirMissingValues)
{
    loadScene("backgroundcolor 0.2 0.3 0.4 1.0\r\n"
              "lightcolor_a 0.5 0.25\n"
              "campos 1 2 3\n"
              "numlights 2\n"
              "light 1\n"
              "lightpos 10 20\n"
              "lightcolor_d 0.1 0.2 0.3\n"
              "lightcolor_s 0.4 0.5 0.6\n"
              "posoffset 7 x 9\n"
              "light_nearradius 5\n"
              "light_farradius 50\n"
              "cubemap 0x1\n"
              "bind_to_bone \"hand\" 010\n"
              "displaylights 0\n");
    EXPECT_FLOAT_EQ(scene.backgroundColor[0], 0.2f);
    EXPECT_FLOAT_EQ(scene.backgroundColor[2], 0.4f);
    EXPECT_FLOAT_EQ(scene.backgroundColor[3], 0.0f);  // the fourth value is never read
    EXPECT_FLOAT_EQ(scene.ambientColor[0], 0.5f);
    EXPECT_FLOAT_EQ(scene.ambientColor[1], 0.25f);
    EXPECT_FLOAT_EQ(scene.ambientColor[2], 0.1f);     // stops at the missing value
    EXPECT_FLOAT_EQ(scene.cameraModelPosition[2], 3.0f);
    ASSERT_EQ(scene.lightCount, 2);
    ASSERT_EQ(scene.lights.size(), 2u);
    const Light& first = scene.lights[0];
    EXPECT_FLOAT_EQ(first.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(first.orientation[5], 1.0f);      // y axis is world z
    EXPECT_FLOAT_EQ(first.orientation[7], 1.0f);      // z axis is world y
    EXPECT_FLOAT_EQ(first.nearRadius, 20.0f);
    EXPECT_FLOAT_EQ(first.farRadius, 100.0f);
    const Light& l = scene.lights[1];
    EXPECT_FLOAT_EQ(l.position[0], 10.0f);
    EXPECT_FLOAT_EQ(l.position[1], 20.0f);
    EXPECT_FLOAT_EQ(l.position[2], 0.0f);
    EXPECT_FLOAT_EQ(l.position[3], 1.0f);
    EXPECT_FLOAT_EQ(l.diffuse[2], 0.3f);
    EXPECT_FLOAT_EQ(l.specular[1], 0.5f);
    EXPECT_FLOAT_EQ(l.specular[3], 1.0f);
    EXPECT_FLOAT_EQ(l.positionOffset[0], 7.0f);
    EXPECT_FLOAT_EQ(l.positionOffset[1], 0.0f);       // a value that does not parse is left as it was
    EXPECT_FLOAT_EQ(l.positionOffset[2], 9.0f);
    EXPECT_FLOAT_EQ(l.nearRadius, 5.0f);
    EXPECT_FLOAT_EQ(l.farRadius, 50.0f);
    EXPECT_EQ(l.hasCubeMap, 1);                       // "%i" reads hexadecimal
    EXPECT_EQ(l.boneName, "hand");
    EXPECT_EQ(l.boneModel, 8);                        // and octal
    EXPECT_FLOAT_EQ(l.ambient[3], 0.0f);              // no keyword reaches a light's ambient
    EXPECT_EQ(renderOptions.displayLights, 0);
}

TEST(SceneFile, IndicesOutOfRangeAndCountsChangeNothing)
{
    std::string log = loadScene("light 0\nlightpos 1 1 1\n"  // before numlights: no light yet
                                "numlights 2\n"
                                "light 0\nlightpos 5 5 5\n"
                                "light 2\nlightpos 9 9 9\n"   // index 2 is out of range
                                "light -1\nlightcolor_d 0 0 0\n"
                                "model 0\nmodelname early.md5mesh\n"
                                "nummodels 1\n"
                                "model 1\nmodelname late.md5mesh\n");
    EXPECT_EQ(log, "");
    EXPECT_FLOAT_EQ(scene.lights[0].position[0], 5.0f);
    EXPECT_FLOAT_EQ(scene.lights[1].position[0], 0.0f);
    EXPECT_FLOAT_EQ(scene.lights[1].diffuse[0], 1.0f);
    ASSERT_EQ(scene.modelCount, 1);
    EXPECT_EQ(scene.modelFileNames[0], "");

    loadScene("numlights 2\nlight 1\nlightpos 3 3 3\nnumlights 1\n");
    ASSERT_EQ(scene.lightCount, 1);  // a second numlights drops the earlier lights
    EXPECT_FLOAT_EQ(scene.lights[0].position[0], 0.0f);

    loadScene("numlights -3\nnummodels -1\nlight 0\nlightpos 1 2 3\n");
    EXPECT_EQ(scene.lightCount, 0);
    EXPECT_EQ(scene.modelCount, 0);
}

TEST(SceneFile, AbsurdCountsAreRefusedWithoutAllocating)
{
    std::string log = loadScene("numlights 2000000000\nnummodels 0x7fffffff\nmodel 5\nmodelname x.md5mesh\n");
    EXPECT_EQ(log, "couldn\u00b4t allocate memory for lighs\nscene data initialization failed\n");
    EXPECT_EQ(scene.lightCount, 0);
    EXPECT_TRUE(scene.lights.empty());
    EXPECT_EQ(scene.modelCount, 0);
    EXPECT_TRUE(scene.modelFileNames.empty());
}

// A count the file's bytes could hold but its lines do not describe: slots without lines of their
// own are valid, up to 64 more than the file selects; beyond that the count is the slots selected.
TEST(SceneFile, CountsFarBeyondTheSlotsTheFileSelectsAreReadAsThoseSlots)
{
    const std::string padding(3000000, '\n');  // bytes enough for every count below
    std::string log = loadScene("numlights 2000000\nnummodels 1000000\nlight 0\nlight 1\nmodel 0\n" + padding + "\n");
    EXPECT_EQ(scene.lightCount, 2);
    EXPECT_EQ(scene.lights.size(), 2u);
    EXPECT_EQ(scene.modelCount, 1);
    EXPECT_EQ(scene.modelFileNames.size(), 1u);
    EXPECT_NE(log.find("scene_case.txt: numlights 2000000 is more than the file gives (light lines: 2); read as 2\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("scene_case.txt: nummodels 1000000 is more than the file gives (model lines: 1); read as 1\n"),
              std::string::npos) << log;

    EXPECT_EQ(loadScene("numlights 60\nnummodels 64\n" + padding), "");
    EXPECT_EQ(scene.lightCount, 60);
    EXPECT_EQ(scene.modelCount, 64);
}

TEST(SceneFile, ModelsNamesAndCamera)
{
    loadScene("nummodels 2\n"
              "model 0\n"
              "modelname \"models\\kestrel\\kestrel.md5mesh\"\n"
              "modelanim models\\kestrel\\idle.md5anim\n"
              "modelpos 1 2 3\n"
              "modelangle 90 bumpstrength 2\n"
              "model 1\n"
              "modelname \"with blank.md5mesh\" bumpstrength 3\n"
              "camanim \"cams\\intro.md5anim\"\n"
              "camjointname cam1\n"
              "  // a comment only at the line start\n"
              "  //modelangle 45\n");
    ASSERT_EQ(scene.modelCount, 2);
    ASSERT_EQ(scene.models.size(), 2u);
    EXPECT_EQ(scene.models[0], nullptr);
    EXPECT_EQ(scene.modelFileNames[0], "models\\kestrel\\kestrel.md5mesh");
    EXPECT_EQ(scene.modelAnimNames[0], "models\\kestrel\\idle.md5anim");
    EXPECT_FLOAT_EQ(scene.modelPositions[2], 3.0f);
    EXPECT_FLOAT_EQ(scene.modelAngles[0], 90.0f);
    // A quoted name keeps the part before its blank; "bumpstrength " does not stop later keywords.
    EXPECT_EQ(scene.modelFileNames[1], "with");
    // The indented "comment" is matched like any line: it sets model 1's angle.
    EXPECT_FLOAT_EQ(scene.modelAngles[1], 45.0f);
    EXPECT_EQ(scene.cameraAnimName, "cams\\intro.md5anim");
    EXPECT_EQ(scene.cameraJointName, "cam1");
}

TEST(SceneFile, BasePathRules)
{
    const struct { const char* line; const char* basePath; } cases[] = {
        {"basepath C:\\games\\data", "C:\\games\\data\\"},
        {"basepath /srv/data/", "/srv/data/"},
        {"basepath \"D:\\My Games\\base\"", "D:\\My Games\\base\\"},
        {"basepath D:\\My Games\\base\\\tignored", "D:\\My Games\\base\\"},
        {"basepath ", ""},
    };
    for (auto c : cases) {
        EXPECT_EQ(loadScene(std::string(c.line) + "\n"), "") << c.line;
        EXPECT_EQ(scene.basePath, c.basePath) << c.line;
    }
}

TEST(SceneFile, ShippedPlaceholderShowsTheReminder)
{
    testing::internal::CaptureStderr();
    loadScene("basepath C:\\put_your_Doom_directory_here\\base\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Kestrane Startup"), std::string::npos);
    EXPECT_NE(err.find("Don't forget to edit the basepath in scene.txt."), std::string::npos);
    EXPECT_EQ(scene.basePath, "C:\\put_your_Doom_directory_here\\base\\");

    testing::internal::CaptureStderr();
    loadScene("basepath C:\\put_your_Doom_directory_here\\base\\\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SceneFile, LongLinesAreCutNotReadInPieces)
{
    // A line keeps its first 4095 characters; the rest of it is not read as a line of its own, so a
    // keyword there does not act, and the cut is logged once.
    std::string log = loadScene(std::string(4095, 'x') + "displaylights 0\n");
    EXPECT_EQ(renderOptions.displayLights, 1);
    EXPECT_NE(log.find("scene_case.txt: 1 line longer than 4095 characters cut (the first is line 1)"),
              std::string::npos) << log;
}

// The reset returns every record of core to the value a new process starts with, the skinning's
// options among them.
TEST(CoreReset, EveryRecordIsBackAtItsStartValue)
{
    const struct {
        const char* record;
        void (*change)();
        bool (*atStart)();
    } records[] = {
        {"skinOptions", [] { skinOptions.tangentFrames = true; }, [] { return !skinOptions.tangentFrames; }},
        {"cameraClock", [] { cameraClock.started = true; }, [] { return !cameraClock.started; }},
        {"renderOptions", [] { renderOptions.shadowMode = 2; }, [] { return renderOptions.shadowMode == 1; }},
        {"viewerCamera", [] { viewerCamera.distance = 3; }, [] { return viewerCamera.distance == 150; }},
        {"appState", [] { appState.focusedModel = 4; }, [] { return appState.focusedModel == 0; }},
        {"loadProgress", [] { loadProgress.percent = 40; }, [] { return loadProgress.percent == 0; }},
        {"maxDecodedImageBytes", [] { maxDecodedImageBytes = 1; },
         [] { return maxDecodedImageBytes == defaultMaxDecodedImageBytes; }},
        {"openedFileRecord", [] { startRecordingOpenedFiles(); }, [] { return !openedFileRecord.recording; }},
        {"scene", [] { scene.basePath = "elsewhere/"; }, [] { return scene.basePath.empty(); }},
        {"cameraModel", [] { cameraModel.boneCount = 3; }, [] { return cameraModel.boneCount == 0; }},
    };
    for (const auto& r : records) {
        r.change();
        EXPECT_FALSE(r.atStart()) << r.record << ": the change did not take";
        resetCoreState();
        EXPECT_TRUE(r.atStart()) << r.record;
    }
}
