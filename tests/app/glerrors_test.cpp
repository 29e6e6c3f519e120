// The GL error report writes into debuglog.txt of the working directory (the test's own folder).
#include "app/shell.h"
#include "base/log.h"
#include "platform/headless.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

static std::string readLog()
{
    std::ifstream f("debuglog.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(GlErrorReport, OneLineBreakThenOneNamePerQueuedError)
{
    ASSERT_TRUE(createHeadlessContext(4, 4));
    viewer::enterTestFolder();
    openDebugLog();
    while (glGetError() != GL_NO_ERROR) {}

    reportGlErrors();
    EXPECT_EQ(readLog(), "");  // a frame without errors writes nothing

    // Mesa keeps one error flag, so each case queues one error and its report adds one line.
    struct Case {
        void (*raise)();
        const char* written;
    } cases[] = {
        {[] { glEnable(GLenum(0x7FFF)); }, "\nGL_INVALID_ENUM "},
        {[] { glClear(0xFFFFFFFFu); }, "\nGL_INVALID_VALUE "},
        {[] { glEndList(); }, "\nGL_INVALID_OPERATION "},
        {[] { glPopMatrix(); }, "\nunhandlederror "},  // stack underflow has no name of its own
    };
    std::string expected;
    for (const Case& c : cases) {
        c.raise();
        reportGlErrors();
        expected += c.written;
        EXPECT_EQ(readLog(), expected);
    }
    reportGlErrors();
    EXPECT_EQ(readLog(), expected);
    destroyHeadlessContext();
}
