// Modal message boxes without owner window. core shows them through a handler the application
// installs (a QMessageBox in the viewer); without one, or under KESTRANE_NONINTERACTIVE=1, the
// caption and text go to stderr and nothing blocks.
#pragma once

using MessageBoxHandler = void (*)(const char* text, const char* caption);

void setMessageBoxHandler(MessageBoxHandler handler);
void showMessageBox(const char* text, const char* caption);  // caption may be null (system default)
bool nonInteractive();                                        // KESTRANE_NONINTERACTIVE=1
