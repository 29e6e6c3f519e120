// Runs the built kestrane-inspect as a user does: its exit code, its standard output and the JSON
// document read from it (messages on standard error are dropped).
#pragma once

#include "common/json.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct InspectRun {
    int exitCode = -1;  // -1 when it did not exit by itself
    std::string out;
    JsonValue json;
    bool valid = false;  // the output was one JSON document
};

// The arguments as they would be typed after the program's name; run from folder when one is given,
// and under the command runAs (such as setpriv with another user) when one is given.
inline InspectRun runInspect(const std::string& arguments, const std::string& folder = "", const std::string& runAs = "")
{
    std::string command = runAs + " " + std::string(KESTRANE_BINARY_DIR) + "/bin/kestrane-inspect " + arguments +
                          " 2>/dev/null";
    if (!folder.empty()) command = "cd '" + folder + "' && " + command;
    InspectRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.valid = parseJson(r.out, r.json);
    return r;
}
