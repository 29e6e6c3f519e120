// The animation clock: a steady counter read once per loop iteration, and the frame's step that
// turns the elapsed time into animationTime at animationSpeed. kestrane-shot holds the clock at a
// fixed time so its pictures repeat exactly.
#include "app/shell.h"
#include "base/state.h"
#include "model/model.h"
#include "scene/scene.h"

#include <chrono>

AnimationClock animationClock;

void startClock()
{
    animationClock.previousCounter = animationClock.currentCounter = std::chrono::steady_clock::now();
}

void readClockCounter()
{
    animationClock.currentCounter = std::chrono::steady_clock::now();
}

void advanceAnimationClock()
{
    AnimationClock& clock = animationClock;
    if (clock.held) {
        appState.animationTime = clock.heldTime;
        return;
    }
    double dt = std::chrono::duration<double>(clock.currentCounter - clock.previousCounter).count();
    clock.previousCounter = clock.currentCounter;
    appState.animationTime += dt * appState.animationSpeed;
}

void showAnimationFrame(int frame)
{
    AnimationSpan span = focusedAnimationSpan();
    if (span.frameCount <= 0) return;
    if (frame < 0) frame = span.frameCount - 1;
    appState.animationSpeed = 0;
    appState.animationTime = frameTime(frame < span.frameCount ? frame : span.frameCount - 1, span);
    // A held clock (kestrane-shot) shows the frame too.
    animationClock.heldTime = appState.animationTime;
}

void stepAnimationFrame(int step)
{
    AnimationSpan span = focusedAnimationSpan();
    if (span.frameCount <= 0) return;
    int frame = (focusedAnimationFrame() + step) % span.frameCount;
    showAnimationFrame(frame < 0 ? frame + span.frameCount : frame);
}

void holdAnimationClock(double seconds)
{
    animationClock.held = true;
    animationClock.heldTime = seconds;
    appState.animationTime = seconds;
}
