// The viewer's message boxes: a real modal QMessageBox with the caller's text and caption (the
// window system's "Error" without one), shown only when a user may answer it.
#include "base/messagebox.h"
#include "platform/platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>

TEST(MessageBoxes, ShowTheTextUnderItsCaptionOrTheDefaultOne)
{
    installMessageBoxes();
    unsetenv("KESTRANE_NONINTERACTIVE");
    struct Case { const char* text; const char* caption; const char* title; };
    const Case cases[] = {
        {"Don't forget to edit the basepath in scene.txt.", "Kestrane Startup", "Kestrane Startup"},
        {"wglCreateContext failed!", nullptr, "Error"},
    };
    for (const Case& c : cases) {
        QString title, text;
        int buttons = 0;
        // Answer the box as a user would, once it is up.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                buttons = int(box->buttons().size());
                box->accept();
            }
        });
        answer.start(10);
        showMessageBox(c.text, c.caption);
        EXPECT_EQ(title.toStdString(), c.title);
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_EQ(buttons, 1);   // OK only
    }
    setenv("KESTRANE_NONINTERACTIVE", "1", 1);
    setMessageBoxHandler(nullptr);
}
