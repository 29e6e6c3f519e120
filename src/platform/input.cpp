// Live state of Ctrl, Shift and the mouse buttons, asked of the window system at each test (the
// key tables only know what reached the frame window). Uses: QGuiApplication.
#include "platform/platform.h"

#include <QGuiApplication>

static Qt::KeyboardModifiers liveModifiers()
{
    return QGuiApplication::instance() ? QGuiApplication::queryKeyboardModifiers() : Qt::NoModifier;
}

bool ctrlHeld() { return liveModifiers() & Qt::ControlModifier; }
bool shiftHeld() { return liveModifiers() & Qt::ShiftModifier; }

bool mouseButtonHeld(MouseButton button)
{
    if (!QGuiApplication::instance())
        return false;
    Qt::MouseButtons held = QGuiApplication::mouseButtons();
    switch (button) {
    case MouseButton::left: return held & Qt::LeftButton;
    case MouseButton::right: return held & Qt::RightButton;
    case MouseButton::middle: return held & Qt::MiddleButton;
    }
    return false;
}
