// The Animation page's timeline on real widgets: the slider over the focused model's animation, the
// time, frame and length it shows, the frame keys, the play modes, the bind pose and bone names.
#include "panel_fixture.h"

#include "platform/platform.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

namespace {

// A model in slot 0 with a 2-second animation of 24 frames a second (48 frames), the joint-less
// channel enough for the timeline.
void focusAnimatedModel()
{
    Model* model = new Model();
    model->animation = new Animation();
    Channel channel;
    channel.startTime = 0, channel.endTime = 2, channel.frameRate = 24;
    channel.keyCount = 49;
    channel.keys.assign(49, 0.0f);
    model->animation->channels.push_back(channel);
    model->animation->channelCount = 1;
    scene.models.push_back(model);
    scene.modelFileNames.push_back("bird.md5mesh");
    scene.modelAnimNames.push_back("bird.md5anim");
    scene.modelPositions.insert(scene.modelPositions.end(), {0, 0, 0});
    scene.modelAngles.push_back(0);
    scene.modelCount = 1;
    appState.focusedModel = 0;
}

}  // namespace

TEST_F(PanelTest, TheTimeSliderRunsOverTheFocusedAnimation)
{
    focusAnimatedModel();
    appState.animationTime = 2.5;  // half a second into the second loop
    refreshControlPanel();
    QSlider* slider = control<QSlider>(appWindows.animPage, animId::timeSlider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 250);
    EXPECT_EQ(control<QLabel>(appWindows.animPage, animId::timeText)->text(), "0.500");
    EXPECT_EQ(control<QLabel>(appWindows.animPage, animId::frameText)->text(), "frame 12 of 48, 2.000 s");

    slider->setSliderPosition(750);  // dragging the thumb to three quarters of the animation
    EXPECT_DOUBLE_EQ(appState.animationTime, 1.5);
    EXPECT_EQ(appState.animationSpeed, 0.0f);
    refreshControlPanel();
    EXPECT_EQ(control<QLabel>(appWindows.animPage, animId::frameText)->text(), "frame 36 of 48, 2.000 s");
}

// , and . step one frame and pause, wrapping round; Shift goes to the ends. The page follows.
TEST_F(PanelTest, FrameKeysStepTheTimelineAndThePageFollows)
{
    focusAnimatedModel();
    appState.animationTime = 0.5;
    struct Case {
        int key;
        bool shift;
        int frame;
    } cases[] = {{VK_OEM_PERIOD, false, 13}, {VK_OEM_COMMA, false, 12}, {VK_OEM_PERIOD, true, 47},
                 {VK_OEM_PERIOD, false, 0}, {VK_OEM_COMMA, false, 47}, {VK_OEM_COMMA, true, 0}};
    for (const Case& c : cases) {
        if (c.shift) QTest::keyPress(frame, Qt::Key_Shift, Qt::ShiftModifier);
        appState.keyPressed[c.key] = appState.keyDown[c.key] = 1;
        handleKeys();
        appState.keyPressed[c.key] = appState.keyDown[c.key] = 0;
        if (c.shift) QTest::keyRelease(frame, Qt::Key_Shift, Qt::NoModifier);
        EXPECT_EQ(focusedAnimationFrame(), c.frame) << c.key << " shift " << c.shift;
        EXPECT_EQ(appState.animationSpeed, 0.0f);
        refreshControlPanel();
        QString expected = QStringLiteral("frame %1 of 48, 2.000 s").arg(c.frame);
        EXPECT_EQ(control<QLabel>(appWindows.animPage, animId::frameText)->text(), expected);
    }
}

TEST_F(PanelTest, PlayModesBindPoseAndBoneNamesFollowThePageAndTheKeys)
{
    focusAnimatedModel();
    click(appWindows.animPage, animId::playOnce);
    EXPECT_EQ(appState.playMode, 1);
    appState.animationTime = 7;  // past the end: once holds the last frame
    refreshControlPanel();
    EXPECT_EQ(control<QSlider>(appWindows.animPage, animId::timeSlider)->value(), 979);  // 47 / 48
    click(appWindows.animPage, animId::playPingPong);
    EXPECT_EQ(appState.playMode, 2);

    appState.keyPressed['L'] = appState.keyDown['L'] = 1;  // L: on to loop
    handleKeys();
    refreshControlPanel();
    EXPECT_EQ(appState.playMode, 0);
    EXPECT_TRUE(control<QRadioButton>(appWindows.animPage, animId::playLoop)->isChecked());

    click(appWindows.animPage, animId::bindPose);
    EXPECT_TRUE(renderOptions.showBindPose);
    click(appWindows.animPage, animId::boneNames);
    EXPECT_TRUE(renderOptions.showBoneNames);
    appState.keyPressed['B'] = appState.keyDown['B'] = 1;
    handleKeys();
    refreshControlPanel();
    EXPECT_FALSE(renderOptions.showBindPose);
    EXPECT_FALSE(control<QCheckBox>(appWindows.animPage, animId::bindPose)->isChecked());
}

// Without an animation in focus the slider keeps its five-second window of the clock.
TEST_F(PanelTest, WithoutAnAnimationTheSliderKeepsItsWindow)
{
    addSlots(1);
    appState.animationTime = 12.3;
    refreshControlPanel();
    EXPECT_EQ(control<QSlider>(appWindows.animPage, animId::timeSlider)->value(), 460);
    EXPECT_EQ(control<QLabel>(appWindows.animPage, animId::frameText)->text(), "");
}
