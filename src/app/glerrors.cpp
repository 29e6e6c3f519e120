// Drains the GL error queue into the debug log once per main-loop iteration: one line break, then
// one blank-terminated name per queued error.
#include "app/shell.h"
#include "base/log.h"

static const char* glErrorName(GLenum e)
{
    switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM ";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE ";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION ";
    default: return "unhandlederror ";
    }
}

void reportGlErrors()
{
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    logText("\n");
    // A lost context reports its error forever; the bound keeps a frame from spinning on it.
    for (int n = 0; e != GL_NO_ERROR && n < 1000; ++n) {
        logText(glErrorName(e));
        e = glGetError();
    }
}
