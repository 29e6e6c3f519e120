// The key tables of the frame window: every Qt key event is turned into its Windows virtual-key
// value through the one table below; a key-down sets keyDown and arms keyPressed, a key-up clears
// keyDown only. Uses: appState.
#include "base/state.h"
#include "platform/platform.h"

#include <QKeyEvent>

#include <cstring>

// [SECTION] the virtual-key table
// A row maps the Qt keys first..last onto consecutive virtual keys from vk. keypadOnly rows come
// first so that a keypad digit finds its VK_NUMPAD value before the main row's. Shifted symbols
// map back to the key that carries them on a US keyboard, so Shift never changes the key's index.
struct KeyRange {
    int first, last;
    int vk;
    bool keypadOnly;
};

static const KeyRange keyMap[] = {
    {Qt::Key_0, Qt::Key_9, 0x60, true},              // VK_NUMPAD0..9
    {Qt::Key_Asterisk, Qt::Key_Asterisk, 0x6A, true},// VK_MULTIPLY
    {Qt::Key_Plus, Qt::Key_Plus, 0x6B, true},        // VK_ADD
    {Qt::Key_Minus, Qt::Key_Minus, 0x6D, true},      // VK_SUBTRACT
    {Qt::Key_Period, Qt::Key_Period, 0x6E, true},    // VK_DECIMAL
    {Qt::Key_Comma, Qt::Key_Comma, 0x6E, true},      // the decimal key of some layouts
    {Qt::Key_Slash, Qt::Key_Slash, 0x6F, true},      // VK_DIVIDE
    {Qt::Key_A, Qt::Key_Z, 'A', false},
    {Qt::Key_0, Qt::Key_9, '0', false},
    {Qt::Key_F1, Qt::Key_F24, VK_F1, false},
    {Qt::Key_Backspace, Qt::Key_Backspace, VK_BACK, false},
    {Qt::Key_Tab, Qt::Key_Tab, VK_TAB, false},
    {Qt::Key_Backtab, Qt::Key_Backtab, VK_TAB, false},
    {Qt::Key_Return, Qt::Key_Return, VK_RETURN, false},
    {Qt::Key_Enter, Qt::Key_Enter, VK_RETURN, false},
    {Qt::Key_Shift, Qt::Key_Shift, VK_SHIFT, false},
    {Qt::Key_Control, Qt::Key_Control, VK_CONTROL, false},
    {Qt::Key_Alt, Qt::Key_Alt, VK_MENU, false},
    {Qt::Key_AltGr, Qt::Key_AltGr, VK_MENU, false},
    {Qt::Key_Pause, Qt::Key_Pause, 0x13, false},
    {Qt::Key_CapsLock, Qt::Key_CapsLock, 0x14, false},
    {Qt::Key_Escape, Qt::Key_Escape, VK_ESCAPE, false},
    {Qt::Key_Space, Qt::Key_Space, VK_SPACE, false},
    {Qt::Key_PageUp, Qt::Key_PageUp, VK_PRIOR, false},
    {Qt::Key_PageDown, Qt::Key_PageDown, VK_NEXT, false},
    {Qt::Key_End, Qt::Key_End, 0x23, false},
    {Qt::Key_Home, Qt::Key_Home, 0x24, false},
    {Qt::Key_Left, Qt::Key_Left, VK_LEFT, false},
    {Qt::Key_Up, Qt::Key_Up, VK_UP, false},
    {Qt::Key_Right, Qt::Key_Right, VK_RIGHT, false},
    {Qt::Key_Down, Qt::Key_Down, VK_DOWN, false},
    {Qt::Key_Print, Qt::Key_Print, 0x2C, false},
    {Qt::Key_Insert, Qt::Key_Insert, 0x2D, false},
    {Qt::Key_Delete, Qt::Key_Delete, 0x2E, false},
    {Qt::Key_Meta, Qt::Key_Meta, 0x5B, false},       // VK_LWIN
    {Qt::Key_Menu, Qt::Key_Menu, 0x5D, false},       // VK_APPS
    {Qt::Key_NumLock, Qt::Key_NumLock, 0x90, false},
    {Qt::Key_ScrollLock, Qt::Key_ScrollLock, 0x91, false},
    {Qt::Key_Semicolon, Qt::Key_Semicolon, 0xBA, false},
    {Qt::Key_Colon, Qt::Key_Colon, 0xBA, false},
    {Qt::Key_Equal, Qt::Key_Equal, 0xBB, false},
    {Qt::Key_Plus, Qt::Key_Plus, 0xBB, false},
    {Qt::Key_Comma, Qt::Key_Comma, 0xBC, false},
    {Qt::Key_Less, Qt::Key_Less, 0xBC, false},
    {Qt::Key_Minus, Qt::Key_Minus, 0xBD, false},
    {Qt::Key_Underscore, Qt::Key_Underscore, 0xBD, false},
    {Qt::Key_Period, Qt::Key_Period, 0xBE, false},
    {Qt::Key_Greater, Qt::Key_Greater, 0xBE, false},
    {Qt::Key_Slash, Qt::Key_Slash, 0xBF, false},
    {Qt::Key_Question, Qt::Key_Question, 0xBF, false},
    {Qt::Key_QuoteLeft, Qt::Key_QuoteLeft, 0xC0, false},
    {Qt::Key_AsciiTilde, Qt::Key_AsciiTilde, 0xC0, false},
    {Qt::Key_BracketLeft, Qt::Key_BracketLeft, 0xDB, false},
    {Qt::Key_BraceLeft, Qt::Key_BraceLeft, 0xDB, false},
    {Qt::Key_Backslash, Qt::Key_Backslash, 0xDC, false},
    {Qt::Key_Bar, Qt::Key_Bar, 0xDC, false},
    {Qt::Key_BracketRight, Qt::Key_BracketRight, 0xDD, false},
    {Qt::Key_BraceRight, Qt::Key_BraceRight, 0xDD, false},
    {Qt::Key_Apostrophe, Qt::Key_Apostrophe, 0xDE, false},
    {Qt::Key_QuoteDbl, Qt::Key_QuoteDbl, 0xDE, false},
    {Qt::Key_Exclam, Qt::Key_Exclam, '1', false},
    {Qt::Key_At, Qt::Key_At, '2', false},
    {Qt::Key_NumberSign, Qt::Key_NumberSign, '3', false},
    {Qt::Key_Dollar, Qt::Key_Dollar, '4', false},
    {Qt::Key_Percent, Qt::Key_Percent, '5', false},
    {Qt::Key_AsciiCircum, Qt::Key_AsciiCircum, '6', false},
    {Qt::Key_Ampersand, Qt::Key_Ampersand, '7', false},
    {Qt::Key_Asterisk, Qt::Key_Asterisk, '8', false},
    {Qt::Key_ParenLeft, Qt::Key_ParenLeft, '9', false},
    {Qt::Key_ParenRight, Qt::Key_ParenRight, '0', false},
};

int virtualKeyFromQt(int qtKey, bool keypad)
{
    for (const KeyRange& row : keyMap) {
        if (row.keypadOnly && !keypad)
            continue;
        if (qtKey >= row.first && qtKey <= row.last)
            return row.vk + (qtKey - row.first);
    }
    return 0;
}

// [SECTION] key down and key up
KeyUpTimes keyUpTimes;

static int virtualKeyOf(const QKeyEvent* event)
{
    return virtualKeyFromQt(event->key(), event->modifiers() & Qt::KeypadModifier);
}

void frameKeyPress(const QKeyEvent* event)
{
    int vk = virtualKeyOf(event);
    if (vk <= 0 || vk > 255)
        return;
    // A held key auto-repeats as further key-downs; only the first arms keyPressed.
    bool repeat = event->timestamp() != 0 && event->timestamp() == keyUpTimes.at[vk];
    if (!appState.keyDown[vk] && !repeat)
        appState.keyPressed[vk] = 1;
    appState.keyDown[vk] = 1;
}

void frameKeyRelease(const QKeyEvent* event)
{
    // The window system reports auto-repeat as release and press pairs; the key is still held.
    if (event->isAutoRepeat())
        return;
    int vk = virtualKeyOf(event);
    if (vk <= 0 || vk > 255)
        return;
    // keyPressed stays: a tap that went down and up again between two frames still counts once,
    // and the frame that reads it clears it.
    appState.keyDown[vk] = 0;
    keyUpTimes.at[vk] = event->timestamp();
}

void releaseAllKeys()
{
    std::memset(appState.keyDown, 0, sizeof appState.keyDown);
    std::memset(appState.keyPressed, 0, sizeof appState.keyPressed);
}
