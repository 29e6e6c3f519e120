// When the viewer draws. A frame is drawn only when what it would show has changed or is about to:
// input (keys, mouse buttons, drags, the wheel, drops), a resize or an expose ask for one frame; a
// playing animation or camera, a held key that steps every frame, a held mouse button and a reload
// whose writes have settled keep asking. In between, the main loop sleeps in the window system's
// event wait, so a still model costs no processor time. While frames keep coming they are capped a
// little above the screen's refresh rate: with vsync the swap sets the pace, and a display without
// it (a virtual X server, a driver that ignores the swap interval) does not draw frames nobody sees.
// Uses: appState, renderOptions, scene, the animation clock, the reload watch, the FPS caption.
//
//   [SECTION] state        the requests, the wake-up timer, the event filter
//   [SECTION] decisions    keyStepsWhileHeld, animationPlaying, framesKeepComing
//   [SECTION] waiting      installFrameRequests, waitForFrame
#include "app/shell.h"
#include "base/log.h"
#include "base/state.h"
#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <thread>

// [SECTION] state

FrameRequests frameRequests;

void requestFrame() { frameRequests.requested = true; }

namespace {

// Sees every event the application delivers, before its receiver does; the receiver handles it as
// before (the filter never eats one). Events of the viewer's own making while it draws (paints,
// timers, title changes) ask for nothing, or every frame would ask for the next one.
class FrameRequestFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (asksForFrame(event)) requestFrame();
        return QObject::eventFilter(watched, event);
    }
};

// Wakes the event wait when the next frame, or a settled reload, is due.
QTimer* wakeTimer = nullptr;
FrameRequestFilter* requestFilter = nullptr;

}  // namespace

bool asksForFrame(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::Resize:
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        return true;
    case QEvent::MouseMove:
        // A drag moves a model, a light or the camera; a mouse only passing over changes nothing.
        return static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

// [SECTION] decisions

bool keyStepsWhileHeld(int vk)
{
    // Every key that handleKeys reads as held rather than as pressed.
    switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case 'A': case 'D': case 'W': case 'S':
    case 'X': case 'C':
    case VK_ESCAPE:
        return true;
    default:
        return false;
    }
}

bool animationPlaying()
{
    if (appState.animationSpeed == 0 || animationClock.held) return false;
    // The animated camera moves the view when the view is through it, and its frusta in the
    // skeleton view.
    if (appState.cameraAnimLoaded && !scene.cameraAnimName.empty() &&
        (renderOptions.animatedCameraEnabled || renderOptions.showSkeleton))
        return true;
    if (renderOptions.showBindPose) return false;
    const PlayMode mode = PlayMode(appState.playMode);
    for (int j = 0; j < scene.modelCount && size_t(j) < scene.models.size(); ++j) {
        const Model* model = scene.models[j];
        if (!model || !model->animation) continue;
        AnimationSpan span = animationSpan(model->animation);
        if (!(span.length > 0)) continue;
        if (mode != PlayMode::once) return true;
        // Played once, the pose holds at either end: only a clock inside the span, running
        // towards its other end, still moves it.
        double shown = playbackTime(appState.animationTime, span, mode);
        double last = playbackTime(span.length, span, mode);
        if (appState.animationSpeed > 0 ? shown < last : shown > 0) return true;
    }
    return false;
}

bool framesKeepComing()
{
    for (int vk = 0; vk < 256; ++vk)
        if (appState.keyDown[vk] && keyStepsWhileHeld(vk)) return true;
    // A held button repeats what it holds (a spin box's arrow) or is dragging.
    if (QGuiApplication::instance() && QGuiApplication::mouseButtons() != Qt::NoButton) return true;
    // A window that is not on screen shows no animation; its next expose asks for a frame.
    if (appWindows.renderWindow && !appWindows.renderWindow->isExposed()) return false;
    return animationPlaying();
}

// [SECTION] waiting

void installFrameRequests()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || requestFilter) return;
    requestFilter = new FrameRequestFilter(application);
    application->installEventFilter(requestFilter);
    wakeTimer = new QTimer(application);
    wakeTimer->setSingleShot(true);
    wakeTimer->setTimerType(Qt::PreciseTimer);

    QScreen* screen = appWindows.frameWindow ? appWindows.frameWindow->screen() : QGuiApplication::primaryScreen();
    double refresh = screen ? screen->refreshRate() : 0;
    if (!(refresh >= 24 && refresh <= 500)) refresh = 60;
    frameRequests.interval = std::chrono::nanoseconds(int64_t(1e9 / (refresh * 1.1)));
    char line[120];
    std::snprintf(line, sizeof line, "Frames: drawn on change, at most %.0f a second (the screen refreshes at %.0f Hz)\n",
                  refresh * 1.1, refresh);
    logText(line);
}

void removeFrameRequests()
{
    delete requestFilter;   // leaves the application's filter list as it goes
    delete wakeTimer;
    requestFilter = nullptr;
    wakeTimer = nullptr;
    frameRequests = FrameRequests();
}

void waitForFrame()
{
    using Clock = std::chrono::steady_clock;
    FrameRequests& r = frameRequests;
    for (;;) {
        QCoreApplication::processEvents();
        if (appState.quitRequested) return;
        const Clock::time_point now = Clock::now(), never = Clock::time_point::max();
        const Clock::time_point earliest = r.lastFrame + r.interval;
        Clock::time_point due = r.requested || framesKeepComing() ? earliest : never;
        // The reload runs in a frame, once the writes to its files have stopped.
        if (Clock::time_point reload = reloadDueTime(); reload != never) due = std::min(due, std::max(reload, earliest));
        if (due <= now) {
            r.requested = false;
            r.lastFrame = now;
            return;
        }
        if (due == never) {
            if (wakeTimer) wakeTimer->stop();
            showIdleCaption();
        } else if (wakeTimer) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            wakeTimer->start(int(std::clamp<int64_t>(wait.count(), 1, 1000)));
        } else {
            // No timer to wake the wait (installFrameRequests has not run): wait here instead.
            std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::seconds(1)));
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
