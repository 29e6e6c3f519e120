/*
 * Handler pointer and environment are both consulted per message, so a change to either affects
 * the next one.
 */
#include "base/messagebox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static MessageBoxHandler messageBoxHandler = nullptr;

void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = handler; }

bool nonInteractive()
{
    const char* v = std::getenv("KESTRANE_NONINTERACTIVE");
    // Exact match only: "true" or "01" counts as interactive.
    return v && std::strcmp(v, "1") == 0;
}

void showMessageBox(const char* text, const char* caption)
{
    if (messageBoxHandler && !nonInteractive()) {
        messageBoxHandler(text, caption);
        return;
    }
    // Passing null to %s is undefined, hence the substitutes.
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "Error", text ? text : "");
    std::fflush(stderr);
}
