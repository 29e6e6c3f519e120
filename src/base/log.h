// Debug log: every diagnostic goes to "debuglog.txt" in the working directory, recreated at each
// start and flushed after every write so it survives a crash. Callers put their own line breaks in.
#pragma once

#include <string>

void openDebugLog();
void closeDebugLog();               // the next line written opens the log anew, in the working directory of then
void logText(const char* text);   // written verbatim (not a format string); null writes nothing
void logInt(int value);           // "%i " : the value and one blank

// While set, this thread's log lines are appended to *into instead of the file, so that work
// running on the worker pool can write its lines in a fixed order afterwards. Null ends it.
void captureLog(std::string* into);
