// The MD5 anim reader and the channel binding on small files written for each case.
#include "model_files.h"

#include "base/invsqrt.h"
#include "base/log.h"
#include "load/load.h"
#include "model/model.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct AnimDeleter {
    void operator()(Animation* a) const { freeAnimation(a); }
};
using AnimPtr = std::unique_ptr<Animation, AnimDeleter>;

class Md5Anim : public testing::Test {
protected:
    void SetUp() override
    {
        buildInvSqrtTable();
        openDebugLog();
        dir = freshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    AnimPtr read(const std::string& text, std::string* log = nullptr)
    {
        writeText(dir + "a.md5anim", text);
        size_t mark = logLength();
        AnimPtr a(loadAnimation(LoadContext(), dir + "a.md5anim"));
        if (log) *log = logSince(mark);
        return a;
    }
    std::string dir;
};

TEST_F(Md5Anim, ReadsChannelsKeysAndStrings)
{
    AnimPtr a = read("MD5Version 6\r\n"
                     "commandline \"-range 3 17 -other\"\r\n"
                     "numchannels 2\r\n"
                     "channel 0 {\r\n"
                     "\tjoint \"upper arm\"\r\n"
                     "\tattribute \"yaw\"\r\n"
                     "\tstarttime 0.5\r\n"
                     "\tendtime 2\r\n"
                     "\tframerate 24\r\n"
                     "\trange 3 12\r\n"
                     "\tkeys 10\r\n"
                     "\t\t1 2 3 4 5 6 7 8\r\n"
                     "\t\t9 10\r\n"
                     "}\r\n"
                     "channel 1 {\r\n"
                     "\tjoint \"refcam\"\r\n"
                     "\tattribute x\r\n"
                     "\tstarttime 0\r\n"
                     "\tendtime 1.5\r\n"
                     "\tkeys 1\r\n"
                     "\t\t0\r\n"
                     "\tstrings 3\r\n"
                     "\t\"cam1\" \"second cam\"\r\n"
                     "\t\"never\"\r\n"
                     "}\r\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rangeFirst, 3);
    EXPECT_EQ(a->rangeLast, 17);
    EXPECT_FLOAT_EQ(a->startTime, 0.0f);
    EXPECT_FLOAT_EQ(a->endTime, 2.0f);
    ASSERT_EQ(a->channelCount, 2);
    const Channel& c = a->channels[0];
    EXPECT_EQ(c.joint, "upper arm");
    EXPECT_EQ(c.attribute, "yaw");
    EXPECT_FLOAT_EQ(c.startTime, 0.5f);
    EXPECT_FLOAT_EQ(c.frameRate, 24.0f);
    EXPECT_EQ(c.rangeFirst, 3);
    EXPECT_EQ(c.rangeLast, 12);
    ASSERT_EQ(c.keyCount, 10);
    EXPECT_EQ(c.keys, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));  // a line of eight and one of two
    const Channel& d = a->channels[1];
    EXPECT_EQ(d.joint, "refcam");
    ASSERT_EQ(d.stringCount, 3);
    // A line of two strings (one with a blank) stores both and ends the list.
    EXPECT_EQ(d.strings, (std::vector<std::string>{"cam1", "second cam", ""}));
}

TEST_F(Md5Anim, EmptyAnimationAndMissingRange)
{
    AnimPtr a = read("commandline \"-other\"\nnumchannels 0\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->channelCount, 0);
    EXPECT_FLOAT_EQ(a->startTime, 500000.0f);
    EXPECT_FLOAT_EQ(a->endTime, 0.0f);
    EXPECT_EQ(a->rangeFirst, 0);
    EXPECT_EQ(a->rangeLast, 0);
    EXPECT_EQ(loadAnimation(LoadContext(), dir + "none.md5anim"), nullptr);
}

TEST_F(Md5Anim, IgnoresLinesOutsideChannelsAndCounts)
{
    AnimPtr a = read("channel 0 {\njoint \"early\"\n}\n"   // before numchannels
                     "numchannels 1\n"
                     "channel 4 {\njoint \"four\"\nstarttime -9\n}\n"  // outside the channels
                     "channel 0 {\n"
                     "joint \"zero\"\n"
                     "starttime 0\nendtime 1\n"
                     "keys 3\n"
                     "1 2 3 4 5 6 7 8\n"   // keys beyond the count are ignored
                     "strings 1\n"
                     "\"a_very_long_camera_name_of_40_characters\"\n"
                     "}\n");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->channelCount, 1);
    EXPECT_EQ(a->channels[0].joint, "zero");
    EXPECT_FLOAT_EQ(a->startTime, 0.0f);
    EXPECT_EQ(a->channels[0].keys, (std::vector<float>{1, 2, 3}));
    // The "strings" line ends the keys and is then read as the strings count; a long string keeps
    // its first 29 characters.
    ASSERT_EQ(a->channels[0].stringCount, 1);
    EXPECT_EQ(a->channels[0].strings[0], "a_very_long_camera_name_of_40");
}

TEST_F(Md5Anim, TheLineEndingTheKeysIsTestedOnlyForStrings)
{
    // The keys end at a line without eight numbers; that line is tested against "strings " only, so a
    // "channel" keyword on it does not switch channels.
    AnimPtr a = read("numchannels 2\n"
                     "channel 0 {\nkeys 8\n1 2 3 4 5 6 7 8\n"
                     "channel 1 { strings 1\n\"s\"\n"
                     "joint \"still zero\"\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->channels[0].keys, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a->channels[0].joint, "still zero");
    EXPECT_EQ(a->channels[0].strings, (std::vector<std::string>{"s"}));
    EXPECT_EQ(a->channels[1].joint, "");
}

TEST_F(Md5Anim, CountsTheFileCannotHoldAreReadAsZero)
{
    std::string log;
    AnimPtr a = read("numchannels 2\nchannel 0 {\nstarttime 0\nendtime 1\nkeys 400000000\n1 2\n}\n"
                     "channel 1 {\nstarttime 0\nendtime 1\nkeys 1\n1\nstrings -3\n}\n",
                     &log);
    ASSERT_TRUE(a);
    std::string path = dir + "a.md5anim";
    EXPECT_NE(log.find(path + ": keys 400000000 is negative or more than the file can hold; read as 0\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find(path + ": strings -3 is negative or more than the file can hold; read as 0\n"),
              std::string::npos) << log;
    EXPECT_EQ(a->channels[0].keyCount, 0);
    EXPECT_TRUE(a->channels[0].keys.empty());
    EXPECT_EQ(a->channels[1].stringCount, 0);

    a = read("numchannels 99999999\nchannel 0 {\njoint \"x\"\n}\n", &log);
    ASSERT_TRUE(a);
    EXPECT_NE(log.find("numchannels 99999999 is negative or more"), std::string::npos) << log;
    EXPECT_EQ(a->channelCount, 0);
    EXPECT_TRUE(a->channels.empty());
}

// Counts far beyond the records a padded file gives are read as the records given, so memory
// follows what the file holds; the padding makes every count one the file's size could hold.
TEST_F(Md5Anim, DeclaredCountsAreHeldToTheRecordsTheFileGives)
{
    std::string log;
    AnimPtr a = read("numchannels 50000\nchannel 0 {\nstarttime 0\nendtime 1\nkeys 50000\n1 2\n"
                     "strings 50000\n\"one\"\n}\n" + std::string(600'000, '\n'),
                     &log);
    ASSERT_TRUE(a);
    const std::string path = dir + "a.md5anim";
    ASSERT_EQ(a->channelCount, 1);
    ASSERT_EQ(a->channels.size(), 1u);
    EXPECT_EQ(a->channels[0].keyCount, 2);
    EXPECT_EQ(a->channels[0].keys, (std::vector<float>{1, 2}));
    EXPECT_EQ(a->channels[0].stringCount, 1);
    EXPECT_EQ(a->channels[0].strings, (std::vector<std::string>{"one"}));
    for (const char* line : {": numchannels 50000 is more than the file gives (channel lines: 1); read as 1\n",
                             ": keys 50000 is more than the file gives (keys: 2); read as 2\n",
                             ": strings 50000 is more than the file gives (strings: 1); read as 1\n"})
        EXPECT_NE(log.find(path + line), std::string::npos) << line << log;
}

// A model with bones "hip" and "knee" and no meshes, to bind channels against.
class Binding : public Md5Anim {
protected:
    void SetUp() override
    {
        Md5Anim::SetUp();
        writeText(dir + "legs.md5mesh", "numbones 2\nbone 0 {\nname \"hip\"\n}\nbone 1 {\nname \"knee\"\nparent \"hip\"\n}\n");
        loadModel(model, sceneLoadContext(), dir + "legs.md5mesh");
        ASSERT_EQ(model.boneCount, 2);
    }
    static std::string channel(const char* joint, const char* attribute, const char* times = "starttime 0\nendtime 1\n",
                               const char* keys = "keys 2\n1 2\n")
    {
        return std::string("channel {\njoint \"") + joint + "\"\nattribute \"" + attribute + "\"\n" + times + keys + "}\n";
    }
    Model model;
};

TEST_F(Binding, ChannelsBindToTheirBoneFields)
{
    const struct { const char* joint; const char* attribute; int bone; int field; } cases[] = {
        // field: 0..2 localTranslation, 3 pitch, 4 yaw, 5 roll, -1 unbound target
        {"hip", "x", 0, 0},    {"hip", "X", 0, 0},     {"knee", "y", 1, 1},  {"knee", "Z", 1, 2},
        {"knee", "pitch", 1, 3}, {"hip", "yaw", 0, 4}, {"hip", "roll", 0, 5}, {"hip", "Pitch", 0, -1},
        {"hip", "fov", 0, -1}, {"ankle", "x", -1, -1}, {"Hip", "x", -1, -1},
    };
    std::string text = "numchannels " + std::to_string(std::size(cases)) + "\n";
    for (size_t i = 0; i < std::size(cases); i++) {
        text += channel(cases[i].joint, cases[i].attribute);
        text.replace(text.rfind("channel {"), 9, "channel " + std::to_string(i) + " {");
    }
    writeText(dir + "walk.md5anim", text);
    bindAnimation(model, sceneLoadContext(), dir + "walk.md5anim");
    ASSERT_NE(model.animation, nullptr);
    for (size_t i = 0; i < std::size(cases); i++) {
        const Channel& c = model.animation->channels[i];
        auto k = cases[i];
        Bone* bone = k.bone < 0 ? nullptr : &model.bones[k.bone];
        EXPECT_EQ(c.bone, bone) << k.joint << " " << k.attribute;
        float* field = nullptr;
        if (bone && k.field >= 0 && k.field < 3) field = &bone->localTranslation[k.field];
        if (bone && k.field == 3) field = &bone->pitch;
        if (bone && k.field == 4) field = &bone->yaw;
        if (bone && k.field == 5) field = &bone->roll;
        EXPECT_EQ(c.target, field) << k.joint << " " << k.attribute;
    }
    // Two channels of the same joint and attribute reach the same field.
    EXPECT_EQ(model.animation->channels[0].target, model.animation->channels[1].target);
    model.unbindAnimation();
    EXPECT_EQ(model.animation, nullptr);
}

TEST_F(Binding, ChannelsThatCannotBeSampledStayUnbound)
{
    std::string text = "numchannels 3\n";
    text += channel("hip", "x", "starttime 1\nendtime 1\n");
    text += channel("hip", "y", "starttime 0\nendtime 2\n", "keys 0\n");
    text += channel("knee", "z");
    for (int i = 0; i < 3; i++) text.replace(text.find("channel {"), 9, "channel " + std::to_string(i) + " {");
    writeText(dir + "flat.md5anim", text);
    size_t mark = logLength();
    bindAnimation(model, sceneLoadContext(), dir + "flat.md5anim");
    std::string log = logSince(mark);
    ASSERT_NE(model.animation, nullptr);
    std::string path = dir + "flat.md5anim";
    EXPECT_EQ(log, path + ": channel 0 has no time span (endtime equals starttime); it is not played\n" + path +
                       ": channel 1 has no keys; it is not played\n");
    EXPECT_EQ(model.animation->channels[0].target, nullptr);
    EXPECT_EQ(model.animation->channels[0].bone, nullptr);
    EXPECT_EQ(model.animation->channels[1].target, nullptr);
    EXPECT_EQ(model.animation->channels[2].target, &model.bones[1].localTranslation[2]);
}

TEST_F(Binding, MissingFileIsLoggedAndBasePathTried)
{
    size_t mark = logLength();
    bindAnimation(model, sceneLoadContext(), "nowhere.md5anim");
    EXPECT_EQ(logSince(mark), "couldn\u00b4t find animation file nowhere.md5anim\n");
    EXPECT_EQ(model.animation, nullptr);

    writeText(dir + "data/anims/run.md5anim", "numchannels 1\n" + channel("knee", "roll"));
    scene.basePath = dir + "data/";
    bindAnimation(model, sceneLoadContext(), "C:\\x\\base\\anims\\run.md5anim");
    ASSERT_NE(model.animation, nullptr);
    EXPECT_EQ(model.animation->channels[0].target, &model.bones[1].roll);
}

TEST_F(Binding, MeshLoadBindsTheAnimation)
{
    writeText(dir + "run.md5anim", "numchannels 1\nchannel 0 {\njoint \"knee\"\nattribute \"yaw\"\nstarttime 0\n"
                                   "endtime 1\nkeys 2\n1 2\n}\n");
    Model loaded;
    loadModel(loaded, sceneLoadContext(), dir + "legs.md5mesh", dir + "run.md5anim");
    ASSERT_NE(loaded.animation, nullptr);
    EXPECT_EQ(loaded.animation->channels[0].target, &loaded.bones[1].yaw);
    EXPECT_EQ(loaded.findBone("knee"), 1);
    EXPECT_EQ(loaded.findBone("kne"), -1);
    EXPECT_EQ(loaded.findBone(nullptr), -1);
    loaded.destroy();
    EXPECT_EQ(loaded.animation, nullptr);
}

}  // namespace
