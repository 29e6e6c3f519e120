// Message boxes of the viewer: modal, without owner window, OK only. The caption defaults to the
// window system's "Error" as a box without one would show it. Uses: base/messagebox, QMessageBox.
#include "base/messagebox.h"
#include "platform/platform.h"

#include <QMessageBox>

static void showQtMessageBox(const char* text, const char* caption)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption ? caption : "Error"),
                    QString::fromUtf8(text ? text : ""), QMessageBox::Ok);
    box.exec();
}

void installMessageBoxes() { setMessageBoxHandler(showQtMessageBox); }
