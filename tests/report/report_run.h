// Runs the generator and the built kestrane-report as a user does, in the test's own folder, and
// reads the report it wrote.
#pragma once

#include "common/json.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string reportProgram() { return std::string(KESTRANE_BINARY_DIR) + "/bin/kestrane-report"; }

// gen_report_data.py MODE DIR [N], into DIR of the working directory.
inline void generateData(const std::string& mode, const std::string& dir, const std::string& n = "")
{
    std::string command = "python3 '" + std::string(KESTRANE_SOURCE_DIR) + "/tests/report/gen_report_data.py' " +
                          mode + " '" + dir + "' " + n;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The exit code of kestrane-report DIR -o OUT with more arguments; its messages go to OUT.log.
inline int runReport(const std::string& dir, const std::string& out, const std::string& more = "")
{
    std::filesystem::create_directories(out);
    std::string command = "'" + reportProgram() + "' '" + dir + "' -o '" + out + "' " + more + " 2>'" + out + ".log'";
    return exitCodeOf(std::system(command.c_str()));
}

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline JsonValue readReport(const std::string& out)
{
    JsonValue v;
    std::string text = readWhole(out + "/report.json");
    EXPECT_TRUE(parseJson(text, v)) << out << "/report.json is no JSON document";
    return v;
}

inline const JsonValue& recordOf(const JsonValue& report, const std::string& path)
{
    static const JsonValue none;
    for (const JsonValue& r : itemsOf(report, "files"))
        if (textOf(r, "path") == path) return r;
    ADD_FAILURE() << "no record of " << path;
    return none;
}

// The record's problem of that kind; a null value when it has none.
inline const JsonValue& problemOf(const JsonValue& record, const std::string& kind)
{
    static const JsonValue none;
    for (const JsonValue& p : itemsOf(record, "problems"))
        if (textOf(p, "kind") == kind) return p;
    return none;
}

inline bool hasProblem(const JsonValue& record, const std::string& kind) { return !problemOf(record, kind).is_null(); }
