// Live state of Ctrl, Shift and the mouse buttons, asked of the window system at each test (the
// key tables only know what reached the frame window). Uses: QGuiApplication.
#include "platform/platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

static Qt::KeyboardModifiers liveModifiers()
{
    return QGuiApplication::instance() ? QGuiApplication::queryKeyboardModifiers() : Qt::NoModifier;
}

bool ctrlHeld() { return liveModifiers() & Qt::ControlModifier; }
bool shiftHeld() { return liveModifiers() & Qt::ShiftModifier; }

// A key press sent to a widget sets Qt's record of the held modifiers from the event, whether or
// not the window system ever saw it (a key a program sends, Shift+1 say, leaves Shift held for the
// next drop): a press of no key without modifiers, to a widget nothing else sees, clears it.
void forgetHeldModifiers()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (QGuiApplication::keyboardModifiers() == Qt::NoModifier)
        return;
    QWidget sink;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
    QApplication::sendEvent(&sink, &press);
}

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
