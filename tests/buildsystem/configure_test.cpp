// The build's own configuration, run on this source tree: a comparison loader whose installed
// package does not link here costs the benchmark its comparison, never the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(Configure, ComparisonLoadersWhosePackagesDoNotLinkAreLeftOutOfTheBenchmark)
{
    struct Loader {
        const char* package;
        const char* definition;
    };
    const Loader loaders[] = {{"assimp", "KESTRANE_HAVE_ASSIMP"}, {"tinyobjloader", "KESTRANE_HAVE_TINYOBJ"}};
    const fs::path fixtures = KESTRANE_SOURCE_DIR "/tests/buildsystem/fixtures";
    const fs::path build = fs::current_path() / "configured";
    fs::remove_all(build);
    std::string command = "cmake -G 'Unix Makefiles' -S '" KESTRANE_SOURCE_DIR "' -B '" + build.string() + "'";
    for (const Loader& loader : loaders)
        command += std::string(" -D") + loader.package + "_DIR='" + (fixtures / loader.package).string() + "'";
    command += " > configure-out.txt 2> configure-err.txt";
    const int status = std::system(command.c_str());
    std::string err = readText("configure-err.txt");
    ASSERT_EQ(status, 0) << err;
    // CMake wraps its warnings: one space between words, as they were written.
    std::replace_if(err.begin(), err.end(), [](char c) { return c == '\n'; }, ' ');
    err.erase(std::unique(err.begin(), err.end(), [](char a, char b) { return a == ' ' && b == ' '; }), err.end());

    const std::string link = readText(build / "CMakeFiles/bench_static_load.dir/link.txt");
    const std::string flags = readText(build / "CMakeFiles/bench_static_load.dir/flags.make");
    ASSERT_NE(link.find("bench_static_load"), std::string::npos) << "the benchmark is still built";
    EXPECT_EQ(link.find(fixtures.string()), std::string::npos) << link;
    for (const Loader& loader : loaders) {
        EXPECT_EQ(flags.find(loader.definition), std::string::npos) << flags;
        EXPECT_NE(err.find(std::string("bench_static_load: ") + loader.package + " is installed but a program using"),
                  std::string::npos)
            << err;
    }
}

// A packager's build: with the tests and benchmarks off, the build configures without GoogleTest or
// Google Benchmark and makes the viewer and its tools only.
TEST(Configure, TestsAndBenchmarksAreLeftOutWhenSwitchedOff)
{
    const fs::path build = fs::current_path() / "viewer-alone";
    fs::remove_all(build);
    const std::string command = "cmake -G 'Unix Makefiles' -S '" KESTRANE_SOURCE_DIR "' -B '" + build.string() +
                                "' -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
                                " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON > alone-out.txt 2> alone-err.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << readText("alone-err.txt");
    const std::string makefile = readText(build / "Makefile");
    for (const char* target : {"kestrane:", "kestrane-shot:", "kestrane-inspect:", "kestrane-report:"})
        EXPECT_NE(makefile.find(std::string("\n") + target), std::string::npos) << target;
    for (const char* left : {"\ntest_", "\nbench_"}) EXPECT_EQ(makefile.find(left), std::string::npos) << left;
    fs::remove_all(build);
}
