// Included anywhere in a test program, puts each of its tests into a fresh folder of its own.
#pragma once

#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// CTest runs every test as its own process, several at once, in one working directory: each test
// gets a folder of its own there (and its own debuglog.txt), so no test reads another's log.
class OwnWorkingDirectory : public ::testing::EmptyTestEventListener {
    std::filesystem::path base;
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        if (base.empty()) base = std::filesystem::current_path();
        const std::filesystem::path dir = base / (std::string(test.test_suite_name()) + "." + test.name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        openDebugLog();
    }
};
inline const bool ownWorkingDirectoryInstalled =
    (::testing::UnitTest::GetInstance()->listeners().Append(new OwnWorkingDirectory), true);

// The whole debug log of the running test, as written so far.
inline std::string debugLogText()
{
    std::ifstream in("debuglog.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
