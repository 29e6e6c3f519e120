// kestrane-report's thumbnail makers, with a stand-in for kestrane-shot (stand_in_shot.sh): each
// runs under the limits of a check worker and ends with the report, a model left without its picture
// says why, and the maker's name reaches no shell whatever it holds.
#include "report_run.h"

#include "base/addresslimit.h"

#include "../own_folder.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

const std::string standIn = std::string(KESTRANE_SOURCE_DIR) + "/tests/report/stand_in_shot.sh";

// NAME=VALUE for the report and so for its makers, while the test runs.
struct Environment {
    std::string name;
    Environment(const std::string& name, const std::string& value) : name(name) { setenv(name.c_str(), value.c_str(), 1); }
    ~Environment() { unsetenv(name.c_str()); }
};

std::string text(const JsonValue& v) { return v.is_string() ? textOf(v) : "(none)"; }

TEST(ReportThumbnails, MakersRunUnderTheWorkersLimitsAndAFailureSaysWhy)
{
    if (!addressSpaceLimitWorks) GTEST_SKIP() << "a sanitizer build runs its workers without an address-space limit";
    generateData("planted", "data");
    // The greedy maker maps 3 GiB, which only the memory limit refuses it.
    Environment greedy("STAND_IN_GREEDY", "planted/mirrored.md5mesh"), slow("STAND_IN_SLOW", "planted/seam.md5mesh"),
        wait("STAND_IN_WAIT", "30");
    runReport("data", "out", "--shot '" + standIn + "' --memory 1024 --timeout 2");
    const JsonValue report = readReport("out");
    const struct { const char* path; const char* failure; } cases[] = {
        {"planted/fin.md5mesh", "exit status 1"},
        {"planted/mirrored.md5mesh", "memory limit reached (1024 MiB): OSError: [Errno 12] Cannot allocate memory"},
        {"planted/seam.md5mesh", "timed out after 2 s"},
    };
    for (const auto& c : cases) {
        const JsonValue& r = recordOf(report, c.path);
        EXPECT_FALSE(r.contains("thumbnail")) << c.path;
        EXPECT_EQ(text(r["thumbnailFailure"]), c.failure) << c.path;
    }
    const JsonValue& square = recordOf(report, "clean/square.md5mesh");
    EXPECT_TRUE(square.contains("thumbnail"));
    EXPECT_FALSE(square.contains("thumbnailFailure"));
    EXPECT_EQ(text(report["summary"]["thumbnailNote"]),
              "3 models without a thumbnail from stand_in_shot.sh: 1 exit status 1, 1 memory limit reached (1024 MiB), "
              "1 timed out after 2 s");
}

// The stand-in leaves PICTURE.started when it begins the square's picture and writes it a second
// later; the report is killed in between, and the maker with it: no picture comes.
TEST(ReportThumbnails, AMakerEndsWithAKilledReport)
{
    generateData("planted", "data");
    Environment slow("STAND_IN_SLOW", "clean/square.md5mesh"), wait("STAND_IN_WAIT", "1");
    std::filesystem::create_directories("out");
    pid_t pid = fork();
    if (pid == 0) {
        const std::string program = reportProgram();
        freopen("out.log", "w", stderr);
        execl(program.c_str(), program.c_str(), "data", "-o", "out", "--shot", standIn.c_str(), nullptr);
        _exit(127);
    }
    auto started = [] {
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator("out/thumbs", error))
            if (e.path().extension() == ".started") return e.path().parent_path() / e.path().stem();
        return std::filesystem::path();
    };
    std::filesystem::path picture;
    const auto start = std::chrono::steady_clock::now();
    while ((picture = started()).empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(picture.empty()) << "the square's thumbnail never started";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Twice the stand-in's wait: a maker still running by then would have written its picture.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(std::filesystem::exists(picture)) << picture << " was written after the report was killed";
}

// The maker is started from an argument vector: a name with a quote is a name, and nothing of it
// is read as a command.
TEST(ReportThumbnails, TheMakersNameReachesNoShell)
{
    generateData("planted", "data");
    const std::string quoted = std::filesystem::absolute("it's a shot.sh").string();
    std::filesystem::copy_file(standIn, quoted);
    const struct { std::string shot; bool made; const char* note; } cases[] = {
        {quoted, true, ""},
        {"x' ; touch INJECTED ; '", false,
         "no thumbnails: kestrane-report: cannot run x' ; touch INJECTED ; ': No such file"},
        {"/bin/false", false, "no thumbnails: /bin/false has no --thumbnail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        std::filesystem::remove_all("out");
        std::string shot = c.shot;
        for (size_t at = shot.find('\''); at != std::string::npos; at = shot.find('\'', at + 4)) shot.replace(at, 1, "'\\''");
        runReport("data/clean", "out", "--shot '" + shot + "'");
        const JsonValue report = readReport("out");
        EXPECT_EQ(isTrue(report, "summary", "thumbnails"), c.made);
        EXPECT_EQ(textOf(report, "summary", "thumbnailNote").substr(0, std::strlen(c.note)), c.note);
        EXPECT_EQ(recordOf(report, "square.md5mesh").contains("thumbnail"), c.made);
        EXPECT_FALSE(std::filesystem::exists("INJECTED"));
        EXPECT_FALSE(std::filesystem::exists("out/INJECTED"));
    }
}

}  // namespace
