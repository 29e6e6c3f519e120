// The animation clock: a steady counter read once per loop iteration, and the frame's step that
// turns the elapsed time into animationTime at animationSpeed. kestrane-shot holds the clock at a
// fixed time so its pictures repeat exactly.
#include "app/shell.h"
#include "base/state.h"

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

void holdAnimationClock(double seconds)
{
    animationClock.held = true;
    animationClock.heldTime = seconds;
    appState.animationTime = seconds;
}
