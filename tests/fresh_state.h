// Every test of a program starts from the process-wide state a new process has, whatever ran before
// it in the same process (a shuffled or repeated run, or all cases in one process), and the program
// ends in it, with nothing left for the leak checker. The program's shared fixture header installs
// the reset of the library it links, once:
//     inline const bool freshStateInstalled = resetBeforeEveryTest(resetCoreState);
#pragma once

#include <gtest/gtest.h>

class ResetBeforeEveryTest : public ::testing::EmptyTestEventListener {
public:
    explicit ResetBeforeEveryTest(void (*reset)()) : reset(reset) {}

private:
    void (*reset)();
    void OnTestStart(const ::testing::TestInfo&) override { reset(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { reset(); }
};

inline bool resetBeforeEveryTest(void (*reset)())
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEveryTest(reset));
    return true;
}
