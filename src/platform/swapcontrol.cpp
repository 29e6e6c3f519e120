// The window-system side of the swap-interval check: GLX names its swap-control extension among its
// own extensions; on EGL the swap interval is part of the core interface. Xlib's headers come last:
// their macros (KeyPress, None, Bool) would rename Qt's own names.
// Uses: the render context of platform/window.cpp, QNativeInterface, GLX, the EGL name of headless.h.
#include "platform/headless.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QOpenGLContext>

#include <cstring>

#if QT_CONFIG(xcb_glx_plugin)
#include <GL/glx.h>
#endif

// A whole blank-separated name in the window system's list (a longer name does not count).
static bool listsName(const char* names, const char* wanted)
{
    size_t length = std::strlen(wanted);
    for (const char* p = names ? std::strstr(names, wanted) : nullptr; p; p = std::strstr(p + 1, wanted)) {
        bool starts = p == names || p[-1] == ' ';
        bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

bool windowSystemSwapControl(const char*& checked)
{
    checked = "GL context to ask for swap control";
    QOpenGLContext* renderContext = renderGlContext();
    if (!renderContext)
        return false;
#if QT_CONFIG(xcb_glx_plugin)
    if (renderContext->nativeInterface<QNativeInterface::QGLXContext>()) {
        checked = "GLX_EXT_swap_control, GLX_MESA_swap_control or GLX_SGI_swap_control";
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        Display* display = x11 ? x11->display() : nullptr;
        if (!display)
            return false;
        const char* names = glXQueryExtensionsString(display, DefaultScreen(display));
        return listsName(names, "GLX_EXT_swap_control") || listsName(names, "GLX_MESA_swap_control")
               || listsName(names, "GLX_SGI_swap_control");
    }
#endif
    checked = eglSwapIntervalName;
    return true;
}
