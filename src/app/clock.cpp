// The animation clock: a steady counter read once per loop iteration, and the frame's step that
// turns the elapsed time into animationTime at animationSpeed. kestrane-shot holds the clock at a
// fixed time so its pictures repeat exactly.
#include "app/shell.h"
#include "base/state.h"

#include <chrono>

using ClockPoint = std::chrono::steady_clock::time_point;

static ClockPoint previousCounter, currentCounter;
static bool clockHeld = false;
static double heldTime = 0;

void startClock()
{
    previousCounter = currentCounter = std::chrono::steady_clock::now();
}

void readClockCounter()
{
    currentCounter = std::chrono::steady_clock::now();
}

void advanceAnimationClock()
{
    if (clockHeld) {
        appState.animationTime = heldTime;
        return;
    }
    double dt = std::chrono::duration<double>(currentCounter - previousCounter).count();
    previousCounter = currentCounter;
    appState.animationTime += dt * appState.animationSpeed;
}

void holdAnimationClock(double seconds)
{
    clockHeld = true;
    heldTime = seconds;
    appState.animationTime = seconds;
}
