// The control panel docked at the right edge of the frame window, and the commands behind its
// buttons and the F3, F4 and F8 keys.
#pragma once

class QWidget;

// panel/panel.cpp
QWidget* createControlPanel(QWidget* frame);   // builds the panel and its pages; fills appState handles
void refreshControlPanel();                    // the controls show the current state
void switchControlPanelPage();
void readPanelSpinControls();                  // focusedModel and selectedLight from the SCENE page

// panel/commands.cpp
void loadMeshCommand();
void loadAnimationCommand();
void loadTextureCommand(int mesh, int model);
void loadCameraAnimationCommand();
