// Placeholder: an empty panel widget until the pages are built; it docks and resizes like the real one.
#include "panel/panel.h"
#include "base/state.h"

#include <QWidget>

QWidget* createControlPanel(QWidget* frame)
{
    appState.controlPanel = new QWidget(frame);
    return appState.controlPanel;
}

void refreshControlPanel() {}
void switchControlPanelPage() {}
void readPanelSpinControls() {}
