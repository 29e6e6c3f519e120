// Placeholder: the animation clock is not built yet.
#include "app/shell.h"

void startClock() {}
void readClockCounter() {}
void advanceAnimationClock() {}
void holdAnimationClock(double seconds) {}
