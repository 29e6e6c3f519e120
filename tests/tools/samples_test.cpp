// The committed sample kestrel keeps what it is there to show: bones listed out of parent order,
// two closed meshes, a texture seam on the body, a mirrored texture island on the wings, and an
// idle animation that moves it visibly. Read through kestrane-inspect as a user would.
#include "inspect_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

JsonValue inspectSample(const std::string& options)
{
    InspectRun r = runInspect("--basepath ./ " + options + " models/kestrel/kestrel.md5mesh",
                              std::string(KESTRANE_SOURCE_DIR) + "/samples");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.valid);
    return r.json["files"][0];
}

TEST(SampleKestrel, SkeletonSeamAndMirroredIsland)
{
    JsonValue k = inspectSample("--dump");
    ASSERT_EQ(k["loaded"].boolean, true);
    // A bone listed before its parent.
    bool childFirst = false;
    for (size_t i = 0; i < k["bones"].size(); i++)
        childFirst = childFirst || (k["bones"][i]["parentName"].type == JsonValue::String && k["bones"][i]["parent"].number > double(i));
    EXPECT_TRUE(childFirst);
    ASSERT_EQ(k["meshCount"].number, 2);
    const JsonValue& body = k["meshes"][0];
    const JsonValue& wings = k["meshes"][1];
    for (const JsonValue* m : {&body, &wings}) {
        EXPECT_TRUE((*m)["present"].boolean);
        EXPECT_EQ((*m)["openEdgeCount"].number, 0);  // closed, for the shadow volumes
        EXPECT_TRUE((*m)["hasDiffuse"].boolean);
        EXPECT_TRUE((*m)["hasSpecular"].boolean);
        EXPECT_TRUE((*m)["hasHeightMap"].boolean);
    }
    // Each mesh has its own set: only the body brings a local normal map.
    EXPECT_TRUE(body["hasLocalMap"].boolean);
    EXPECT_FALSE(wings["hasLocalMap"].boolean);
    EXPECT_EQ(body["mirroredTriangleCount"].number, 0);
    // The right wing is the mirror image of the left one: half of the wing triangles are mirrored.
    EXPECT_EQ(wings["mirroredTriangleCount"].number * 2, wings["triangleCount"].number);
    // The seam: a body vertex merged into another at the same place with other texture coordinates.
    bool seam = false;
    const JsonValue& vertices = body["vertices"];
    for (size_t i = 0; i < vertices.size() && !seam; i++)
        for (const JsonValue& copy : vertices[i]["copyList"].items) {
            const JsonValue& other = vertices[size_t(copy.number)];
            if (other["weightCount"].number == 0 && other["u"].number != vertices[i]["u"].number) seam = true;
        }
    EXPECT_TRUE(seam);
}

TEST(SampleKestrel, IdleAnimationMovesTheWings)
{
    JsonValue k = inspectSample("--pose 0.5 --anim models/kestrel/kestrel_idle.md5anim");
    bool found = false;
    for (const JsonValue& bone : k["bones"].items) {
        if (bone["name"].text != "wing_tip_l") continue;
        found = true;
        double dz = bone["position"][2].number - bone["bindPosition"][2].number;
        EXPECT_GT(std::fabs(dz), 5.0);
    }
    EXPECT_TRUE(found);
}

}  // namespace
