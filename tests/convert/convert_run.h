// Running the built kestrane-convert as a user does, and the Khronos glTF validator on what it
// wrote. The validator is npm's gltf-validator run with node; scripts/install-deps installs it into
// the cache folder validatorFolder() names. On a machine without node or without the validator the
// tests that need it are counted as skipped, saying which is missing: a check that was not run is
// not a pass; their other checks still run.
#pragma once

#include "common/json.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct ProgramOutput {
    int exitCode = -1;  // -1 when it did not exit by itself
    std::string text;   // standard output and standard error
};

inline ProgramOutput runCommand(const std::string& command)
{
    ProgramOutput r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.text.append(buffer, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The arguments as they would be typed after the program's name.
inline ProgramOutput runConvert(const std::string& arguments)
{
    return runCommand(std::string(KESTRANE_BINARY_DIR) + "/bin/kestrane-convert " + arguments);
}

inline std::string samplesFolder() { return std::string(KESTRANE_SOURCE_DIR) + "/samples"; }

// Where scripts/install-deps puts the validator: $KESTRANE_NPM_CACHE, else the user's cache folder.
inline std::string validatorFolder()
{
    if (const char* set = std::getenv("KESTRANE_NPM_CACHE"); set && *set) return set;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) return std::string(cache) + "/kestrane/npm";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "";
    }
    return std::string(home) + "/.cache/kestrane/npm";
}

// One file's validation: the counts and every message, or why it was not validated.
struct Validation {
    std::string file;
    int errors = -1, warnings = -1, infos = -1;
    std::vector<std::string> codes;  // "SEVERITY CODE at POINTER: MESSAGE"
    std::string failure;             // set when the validator did not validate it
};

// Validates each file; a missing node or validator skips the calling test with the reason.
inline void skipValidation(const std::string& why) { GTEST_SKIP() << why; }

inline std::vector<Validation> validate(const std::vector<std::string>& files)
{
    std::vector<Validation> out;
    const ProgramOutput node = runCommand("node --version");
    const std::string folder = validatorFolder();
    std::string missing;
    if (node.exitCode != 0) missing = "node is not installed (scripts/install-deps installs it)";
    else if (!std::filesystem::exists(folder + "/node_modules/gltf-validator/package.json"))
        missing = "the glTF validator (npm gltf-validator) is not installed in " + folder +
                  " (scripts/install-deps installs it where the npm registry can be reached)";
    if (!missing.empty()) {
        // The test says it was skipped, and why; its other checks still run and may fail it.
        skipValidation(missing + ": the exports were not validated");
        std::vector<Validation> unchecked(files.size());
        for (size_t i = 0; i < files.size(); i++) {
            unchecked[i].file = files[i];
            unchecked[i].errors = unchecked[i].warnings = unchecked[i].infos = 0;
        }
        return unchecked;
    }
    std::string command = "node " + quoted(std::string(KESTRANE_SOURCE_DIR) + "/tests/convert/validate.js") + " " + quoted(folder);
    for (const std::string& f : files) command += " " + quoted(f);
    const ProgramOutput run = runCommand(command);
    size_t start = 0;
    while (start < run.text.size()) {
        size_t end = run.text.find('\n', start);
        if (end == std::string::npos) end = run.text.size();
        JsonValue line;
        if (parseJson(std::string_view(run.text).substr(start, end - start), line) && line.is_object()) {
            Validation v;
            v.file = textOf(line, "file");
            v.failure = textOf(line, "failure");
            if (line.contains("errors")) {
                v.errors = int(numberOf(line, "errors"));
                v.warnings = int(numberOf(line, "warnings"));
                v.infos = int(numberOf(line, "infos"));
            }
            const char* severities[] = {"error", "warning", "info", "hint"};
            for (const JsonValue& m : itemsOf(line, "messages"))
                v.codes.push_back(std::string(severities[int(numberOf(m, "severity")) & 3]) + " " + textOf(m, "code") +
                                  " at " + textOf(m, "pointer") + ": " + textOf(m, "message"));
            out.push_back(v);
        }
        start = end + 1;
    }
    EXPECT_EQ(out.size(), files.size()) << "the validator answered for fewer files than it was given:\n" << run.text;
    return out;
}

inline std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}
