// The application shell's operations that more than one file calls: start-up after the context
// exists, the clock, the frame, the keys, the overlay font and the GL capability check. The viewer
// (platform layer and main loop) and kestrane-shot both run startViewer and drawFrame.
#pragma once

#include <GL/gl.h>

// app/extensions.cpp: capability check into glCaps. Entry points come from the context's lookup.
using ProcAddressLookup = void* (*)(const char* name);
bool hasGlExtension(const char* name);
void checkGlExtensions(ProcAddressLookup lookup);

// app/glerrors.cpp: drains pending GL errors into the debug log.
void reportGlErrors();

// app/startup.cpp: the start-up sequence from the overlay font to the scene's models, run once the
// render context is current. displayBits is the colour depth of the screen (24 counts as 32);
// swapBuffers shows the loading screen.
void startViewer(int displayBits, void (*swapBuffers)());

// app/clock.cpp: the animation clock. readClockCounter runs once per loop iteration before the
// frame; advanceAnimationClock is the frame's clock step. A held clock (kestrane-shot) never moves.
void startClock();
void readClockCounter();
void advanceAnimationClock();
void holdAnimationClock(double seconds);

// app/frame.cpp
void drawFrame();
extern GLuint glowTextureLarge, glowTextureSmall;
extern float eyePosition[3];

// app/keys.cpp: the per-frame key handling and the mouse drags over the render window.
// placeModel sets a model slot's placement: its position after a turn by its angle about z.
void handleKeys();
void handleMouseMove(int x, int y);
void placeModel(int slot);

// app/text.cpp: the overlay font and text cells.
GLuint createBitmapFont(const char* faceName, int height);
void drawText(GLuint listBase, const char* text, int column, int row);
void deleteBitmapFont(GLuint listBase);
