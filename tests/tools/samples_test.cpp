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
    ASSERT_EQ(isTrue(k, "loaded"), true);
    // A bone listed before its parent.
    bool childFirst = false;
    for (size_t i = 0; i < k["bones"].size(); i++)
        childFirst = childFirst || (lookup(k, "bones", i, "parentName").is_string() && numberOf(k, "bones", i, "parent") > double(i));
    EXPECT_TRUE(childFirst);
    ASSERT_EQ(numberOf(k, "meshCount"), 2);
    const JsonValue& body = lookup(k, "meshes", 0);
    const JsonValue& wings = lookup(k, "meshes", 1);
    for (const JsonValue* m : {&body, &wings}) {
        EXPECT_TRUE(isTrue((*m), "present"));
        EXPECT_EQ(numberOf((*m), "openEdgeCount"), 0);  // closed, for the shadow volumes
        EXPECT_TRUE(isTrue((*m), "hasDiffuse"));
        EXPECT_TRUE(isTrue((*m), "hasSpecular"));
        EXPECT_TRUE(isTrue((*m), "hasHeightMap"));
    }
    // Each mesh has its own set: only the body brings a local normal map.
    EXPECT_TRUE(isTrue(body, "hasLocalMap"));
    EXPECT_FALSE(isTrue(wings, "hasLocalMap"));
    EXPECT_EQ(numberOf(body, "mirroredTriangleCount"), 0);
    // The right wing is the mirror image of the left one: half of the wing triangles are mirrored.
    EXPECT_EQ(numberOf(wings, "mirroredTriangleCount") * 2, numberOf(wings, "triangleCount"));
    // The seam: a body vertex merged into another at the same place with other texture coordinates.
    bool seam = false;
    const JsonValue& vertices = lookup(body, "vertices");
    for (size_t i = 0; i < vertices.size() && !seam; i++)
        for (const JsonValue& copy : itemsOf(vertices, i, "copyList")) {
            const JsonValue& other = lookup(vertices, size_t(numberOf(copy)));
            if (numberOf(other, "weightCount") == 0 && numberOf(other, "u") != numberOf(vertices, i, "u")) seam = true;
        }
    EXPECT_TRUE(seam);
}

TEST(SampleKestrel, IdleAnimationMovesTheWings)
{
    JsonValue k = inspectSample("--pose 0.5 --anim models/kestrel/kestrel_idle.md5anim");
    bool found = false;
    for (const JsonValue& bone : itemsOf(k, "bones")) {
        if (textOf(bone, "name") != "wing_tip_l") continue;
        found = true;
        double dz = numberOf(bone, "position", 2) - numberOf(bone, "bindPosition", 2);
        EXPECT_GT(std::fabs(dz), 5.0);
    }
    EXPECT_TRUE(found);
}

}  // namespace
