// Debug log: one process-wide handle, opened truncating and then reopened for appending.
#include "base/log.h"

#include <cstdio>

static FILE* debugLog = nullptr;
static thread_local std::string* capture = nullptr;

void captureLog(std::string* into) { capture = into; }

void openDebugLog()
{
    // A second open (tests, or several loads in one tool run) starts the log anew without leaking
    // the earlier handle.
    closeDebugLog();
    FILE* f = std::fopen("debuglog.txt", "w");
    if (!f) return;
    std::fclose(f);
    debugLog = std::fopen("debuglog.txt", "a");
}

void closeDebugLog()
{
    if (debugLog) std::fclose(debugLog);
    debugLog = nullptr;
}

void logText(const char* text)
{
    if (!text) return;
    if (capture) {
        *capture += text;
        return;
    }
    if (!debugLog) openDebugLog();
    if (!debugLog) return;
    std::fputs(text, debugLog);
    std::fflush(debugLog);
}

void logInt(int value)
{
    if (capture) {
        *capture += std::to_string(value) + " ";
        return;
    }
    if (!debugLog) openDebugLog();
    if (!debugLog) return;
    std::fprintf(debugLog, "%i ", value);
    std::fflush(debugLog);
}
