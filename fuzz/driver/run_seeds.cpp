// Runs every seed of a fuzz target through the target's own LLVMFuzzerTestOneInput, once, without
// libFuzzer: the normal build links each fuzz/*.cpp with this file into a test program, so that a
// seed that crashes, breaks a check of the target or hangs fails the tests, not only a fuzzing run.
//
// usage: seeds_NAME SEED_FOLDER     exit 0 when every file of the folder ran through and returned
//
// Each seed runs in a child process of its own, as the target's first input after its set-up: one
// seed's fault is reported with the seed's name and does not hide the seeds after it, and a seed
// that runs longer than the fuzzer's own limit for an input is ended and named. A folder without
// seeds fails too, so that a misspelt or emptied folder cannot pass.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// As run-fuzz's -timeout: no seed of a few kilobytes comes near it.
constexpr unsigned secondsPerSeed = 10;

// What became of one seed's child, as a phrase; empty when it returned.
std::string verdict(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string() : "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGALRM) return "still running after " + std::to_string(secondsPerSeed) + " s";
        return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "ended in an unknown way";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error))
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    if (error || seeds.empty()) {
        std::fprintf(stderr, "%s: no seeds%s%s\n", argv[1], error ? ": " : "", error ? error.message().c_str() : "");
        return 1;
    }
    std::sort(seeds.begin(), seeds.end());

    int failed = 0;
    double slowest = 0;
    std::string slowestName;
    for (const std::filesystem::path& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fflush(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            alarm(secondsPerSeed);
            if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            std::exit(0);  // the target's exit handlers run, and under LeakSanitizer its check
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0)
            if (errno != EINTR) {
                std::perror("waitpid");
                return 1;
            }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > slowest) slowest = seconds, slowestName = seed.filename().string();
        const std::string what = verdict(status);
        if (!what.empty()) {
            std::fprintf(stderr, "seed %s: %s\n", seed.c_str(), what.c_str());
            failed++;
        }
    }
    std::printf("%zu seeds of %s, %d failed; the slowest %s in %.3f s\n", seeds.size(), argv[1], failed,
                slowestName.c_str(), slowest);
    return failed ? 1 : 0;
}
