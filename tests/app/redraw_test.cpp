// When the viewer's loop draws: which events ask for a frame, which held keys and which clocks keep
// frames coming, and the wait itself, which sleeps until an event comes and lets frames through no
// closer together than the frame interval.
#include "viewer.h"

#include "platform/platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWheelEvent>

#include <chrono>
#include <cstring>

namespace {

const std::string kestrel = KESTRANE_SOURCE_DIR "/samples/models/kestrel/";

// The sample bird with its idle animation in slot 0 (a second long or so; frames at 24 a second).
void loadAnimatedBird()
{
    int slot = appendModelSlot(kestrel + "kestrel.md5mesh", kestrel + "kestrel_idle.md5anim");
    scene.models[slot] = loadSlotModel(slot);
    ASSERT_NE(scene.models[slot], nullptr);
    ASSERT_NE(scene.models[slot]->animation, nullptr);
}

}  // namespace

TEST(Redraw, InputResizesAndExposesAskForAFrameWhatTheViewerMakesItselfDoesNot)
{
    const QPointF at(5, 5);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier), keyUp(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent drag(QEvent::MouseMove, at, at, Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent pass(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QEvent resize(QEvent::Resize), expose(QEvent::Expose), paint(QEvent::Paint), update(QEvent::UpdateRequest),
        timer(QEvent::Timer), title(QEvent::WindowTitleChange), layout(QEvent::LayoutRequest);
    const struct {
        const char* name;
        const QEvent* event;
        bool asks;
    } cases[] = {
        {"key press", &key, true},       {"key release", &keyUp, true}, {"button press", &press, true},
        {"drag", &drag, true},           {"mouse passing over", &pass, false}, {"wheel", &wheel, true},
        {"resize", &resize, true},       {"expose", &expose, true},     {"paint", &paint, false},
        {"update request", &update, false}, {"timer", &timer, false}, {"title change", &title, false},
        {"layout request", &layout, false},
    };
    for (const auto& c : cases) EXPECT_EQ(asksForFrame(c.event), c.asks) << c.name;
}

// The list of keys that keep frames coming is the keys handleKeys reads as held: each such key,
// held and not pressed, changes the camera, the speed or the quit at every frame, and no other does.
TEST(Redraw, TheKeysThatKeepFramesComingAreTheOnesHandleKeysStepsWhileHeld)
{
    for (int vk = 1; vk < 256; ++vk) {
        resetGfxState();
        scene.modelCount = 1;
        scene.modelPositions.assign(3, 0.0f);
        scene.modelAngles.assign(1, 0.0f);
        scene.models.assign(1, nullptr);
        scene.lightCount = 1;
        scene.lights.resize(1);
        appState.keyDown[vk] = 1;
        const ViewerCamera camera = viewerCamera;
        const float speed = appState.animationSpeed;
        handleKeys();
        bool stepped = std::memcmp(&camera, &viewerCamera, sizeof camera) != 0 || speed != appState.animationSpeed ||
                       appState.quitRequested;
        EXPECT_EQ(stepped, keyStepsWhileHeld(vk)) << "virtual key " << vk;
        appState.keyDown[vk] = 0;
        EXPECT_EQ(framesKeepComing(), false) << "virtual key " << vk << " let go";
        appState.keyDown[vk] = 1;
        EXPECT_EQ(framesKeepComing(), keyStepsWhileHeld(vk)) << "virtual key " << vk << " held";
    }
}

TEST(Redraw, AnAnimationPlaysUnlessPausedHeldInItsBindPoseOrDoneAtItsEnd)
{
    loadAnimatedBird();
    if (HasFatalFailure()) return;
    const double length = animationSpan(scene.models[0]->animation).length;
    ASSERT_GT(length, 0);
    const struct {
        const char* name;
        float speed;
        PlayMode mode;
        double clock;
        bool bindPose;
        bool played;
    } cases[] = {
        {"looping", 1, PlayMode::loop, 0, false, true},
        {"looping long after its length", 1, PlayMode::loop, 100 * length, false, true},
        {"paused", 0, PlayMode::loop, 0.5 * length, false, false},
        {"in the bind pose", 1, PlayMode::loop, 0, true, false},
        {"once, inside", 1, PlayMode::once, 0.5 * length, false, true},
        {"once, past the end", 1, PlayMode::once, 2 * length, false, false},
        {"once backwards from past the end", -1, PlayMode::once, 2 * length, false, true},
        {"once backwards before the start", -1, PlayMode::once, -1, false, false},
        {"ping-pong, long after", 1, PlayMode::pingPong, 100.25 * length, false, true},
    };
    for (const auto& c : cases) {
        appState.animationSpeed = c.speed;
        appState.playMode = int(c.mode);
        appState.animationTime = c.clock;
        renderOptions.showBindPose = c.bindPose;
        EXPECT_EQ(animationPlaying(), c.played) << c.name;
    }
    // kestrane-shot's held clock never moves.
    appState.animationSpeed = 1;
    appState.playMode = 0;
    renderOptions.showBindPose = false;
    holdAnimationClock(0);
    EXPECT_FALSE(animationPlaying());
}

TEST(Redraw, AModelWithoutAnimationIsStillAndTheAnimatedCameraPlaysWhereItShows)
{
    scene.modelCount = 1;
    scene.models.assign(1, viewer::quadModel(-1, 1, -1, 1));
    EXPECT_FALSE(animationPlaying());
    EXPECT_FALSE(framesKeepComing());
    appState.cameraAnimLoaded = true;
    scene.cameraAnimName = "camera.md5anim";
    EXPECT_TRUE(animationPlaying());
    // Space: the view is the orbit camera's, and without the skeleton view the frusta are not drawn.
    renderOptions.animatedCameraEnabled = 0;
    EXPECT_FALSE(animationPlaying());
    renderOptions.showSkeleton = true;
    EXPECT_TRUE(animationPlaying());
    appState.animationSpeed = 0;
    EXPECT_FALSE(animationPlaying());
}

// Nothing asks: the wait sleeps until an event comes, here a key sent to a widget from a timer.
TEST(Redraw, TheWaitSleepsUntilAnEventAsksForAFrame)
{
    installFrameRequests();
    QWidget widget;
    bool sent = false;
    frameRequests.requested = false;
    QTimer::singleShot(50, &widget, [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
        QApplication::sendEvent(&widget, &key);
        sent = true;
    });
    waitForFrame();
    EXPECT_TRUE(sent) << "the wait returned before anything asked for a frame";
    EXPECT_FALSE(frameRequests.requested) << "the frame let through keeps its request";
}

// While frames keep coming (a held camera key) they are let through no closer together than the
// frame interval: six frames take at least five intervals.
TEST(Redraw, FramesThatKeepComingAreCappedAtTheFrameInterval)
{
    installFrameRequests();
    ASSERT_GT(frameRequests.interval.count(), 0);
    appState.keyDown[VK_LEFT] = 1;
    waitForFrame();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) waitForFrame();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5 * frameRequests.interval);
    appState.keyDown[VK_LEFT] = 0;
}
