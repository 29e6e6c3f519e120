// Offscreen OpenGL for tests and kestrane-shot: an EGL context (compatibility profile) on Mesa's
// surfaceless platform, drawing into a framebuffer object with RGBA 8-8-8-8 colour and a packed
// 24-bit depth and 8-bit stencil buffer, the formats the viewer's window asks for. No X server.
#pragma once

#include <cstdint>
#include <vector>

// Makes the context current with a width x height target bound. False (and a line on stderr) when
// EGL or the framebuffer cannot be made. A second call replaces the first context.
bool createHeadlessContext(int width, int height);
void destroyHeadlessContext();

// The context's extension entry-point lookup (eglGetProcAddress).
void* headlessGetProcAddress(const char* name);

// Swap control on EGL: the swap interval is part of the core interface, there whenever the display
// is up; checked names it, for the start-up message when it is not.
inline constexpr const char* eglSwapIntervalName = "eglSwapInterval (EGL)";
bool headlessSwapControl(const char*& checked);

// The target's pixels, RGBA, bottom row first and left to right (as glReadPixels gives them).
void readHeadlessPixels(std::vector<uint8_t>& rgba);
int headlessWidth();
int headlessHeight();
