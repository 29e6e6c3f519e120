// kestrane-report: a health report for a whole data directory.
//
//   kestrane-report DIR -o OUT [--jobs N] [--timeout SECONDS] [--memory MIB] [--thumbnail-size PIXELS]
//                   [--shot PROGRAM]
//
// Walks DIR for models, anims and pictures, checks each file in a worker process of its own (this
// program again, in its per-file mode) under a time and memory limit, pairs anims with meshes,
// finds the pictures no model uses, and writes OUT/report.json and OUT/index.html (with
// OUT/thumbs/ when kestrane-shot can make thumbnails). Records of files whose size and modification
// time are unchanged since the last report in OUT are reused. Ctrl+C stops the checks and writes
// what is done. Exit 0 when every file was checked and none failed, 1 otherwise, 2 on a usage error.
//
// [SECTION] Options
// [SECTION] Walk
// [SECTION] Worker processes
// [SECTION] Records
// [SECTION] Pairing
// [SECTION] Thumbnails
// [SECTION] Output
// [SECTION] Main
#include "report.h"

#include "common/args.h"
#include "common/json.h"

#include "base/addresslimit.h"
#include "model/formats.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// [SECTION] Options

namespace {

struct Options {
    std::string dir, out;
    int jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    double timeout = 60;      // seconds per file
    long memoryMiB = 2048;    // address space per worker
    int thumbnailSize = 128;
    std::string shot;         // the thumbnail maker; empty: kestrane-shot beside this program
    // The hidden per-file mode.
    std::string checkPath, root, record;
    std::string meshPath;  // with checkPath an anim: the pose mode
};

const char* const usage =
    "Usage: kestrane-report DIR -o OUT [--jobs N] [--timeout SECONDS] [--memory MIB] [--thumbnail-size PIXELS]\n"
    "                       [--shot PROGRAM]\n";

const char* const help =
    "Checks every model, anim and picture under DIR, each in a worker process of its own, and writes\n"
    "OUT/report.json and OUT/index.html (a static page; thumbnails in OUT/thumbs/).\n"
    "\n"
    "  -o, --output OUT        the report folder (made when missing)\n"
    "  -j, --jobs N            worker processes at once (default: one per core)\n"
    "  --timeout SECONDS       wall-clock limit per file and thumbnail (default 60); past it the file is \"timed out\"\n"
    "  --memory MIB            address-space limit per worker and thumbnail (default 2048); past it the file \"crashed\"\n"
    "  --thumbnail-size PIXELS side of each model's thumbnail\n"
    "  --shot PROGRAM          the renderer run as PROGRAM --thumbnail SIZE --open FILE OUT.png\n"
    "  --help                  this text\n"
    "\n"
    "Records of unchanged files (path, size, modification time) are reused from an earlier report.json in\n"
    "OUT. Ctrl+C stops the checks and still writes what is done. Exit 0 when every file was checked and\n"
    "none failed, 1 otherwise, 2 on a usage error.\n";

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](double low, double high, double& out) {
            if (i + 1 < argc && parseNumber(argv[i + 1], low, high, out)) return ++i, true;
            std::fprintf(stderr, "kestrane-report: %s takes a number from %g to %g\n", a.c_str(), low, high);
            return false;
        };
        auto text = [&](std::string& out) {
            if (i + 1 < argc) return out = argv[++i], true;
            std::fprintf(stderr, "kestrane-report: %s needs a value\n", a.c_str());
            return false;
        };
        double n = 0;
        if (a == "-o" || a == "--output") {
            if (!text(o.out)) return false;
        } else if (a == "--jobs" || a == "-j") {
            if (!value(1, 1024, n)) return false;
            o.jobs = int(n);
        } else if (a == "--timeout") {
            if (!value(0.1, 86400, o.timeout)) return false;
        } else if (a == "--memory") {
            if (!value(64, 1 << 20, n)) return false;
            o.memoryMiB = long(n);
        } else if (a == "--thumbnail-size") {
            if (!value(16, 2048, n)) return false;
            o.thumbnailSize = int(n);
        } else if (a == "--shot") {
            if (!text(o.shot)) return false;
        } else if (a == "--check-file") {
            if (!text(o.checkPath)) return false;
        } else if (a == "--root") {
            if (!text(o.root)) return false;
        } else if (a == "--record") {
            if (!text(o.record)) return false;
        } else if (a == "--mesh") {
            if (!text(o.meshPath)) return false;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "kestrane-report: unknown option %s\n", a.c_str());
            return false;
        } else if (o.dir.empty()) {
            o.dir = a;
        } else {
            std::fprintf(stderr, "kestrane-report: one DIR only (%s and %s given)\n", o.dir.c_str(), a.c_str());
            return false;
        }
    }
    if (!o.checkPath.empty()) return !o.record.empty();
    if (o.dir.empty() || o.out.empty()) {
        std::fprintf(stderr, "kestrane-report: DIR and -o OUT are needed\n");
        return false;
    }
    std::error_code error;
    if (!fs::is_directory(o.dir, error)) {
        std::fprintf(stderr, "kestrane-report: %s is not a directory\n", o.dir.c_str());
        return false;
    }
    return true;
}

// [SECTION] Walk

struct Entry {
    std::string path;      // as opened: DIR joined with the relative path
    std::string relative;  // the record's key, with "/" separators
    FileType type;
    int64_t size = 0;
    std::string mtime;     // seconds.nanoseconds, exact
};

// What the walk could not look at: a folder it could not read or a link to one it does not follow,
// and a file of a kind it checks that is no regular file (a FIFO, a device, a link to nothing).
// Each gets a record of its own saying why, so that nothing is left out without a word.
struct Unchecked {
    std::string relative;
    FileType type;  // kind "folder" for a folder
    int64_t size = 0;
    std::string mtime;
    std::string why;
};

struct Walk {
    std::vector<Entry> files;
    std::vector<Unchecked> unchecked;
};

std::string mtimeOf(const struct stat& st)
{
    char mtime[48];
    std::snprintf(mtime, sizeof mtime, "%lld.%09ld", (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return mtime;
}

const char* fileSortOf(mode_t mode)
{
    return S_ISFIFO(mode) ? "a FIFO" : S_ISCHR(mode) ? "a character device" : S_ISBLK(mode) ? "a block device"
         : S_ISSOCK(mode) ? "a socket" : S_ISDIR(mode) ? "a folder" : "a file of another sort";
}

// The folders are walked one by one (a deep tree takes no stack), links to folders left alone: a link
// may lead out of DIR or round in a loop.
Walk walkDirectory(const std::string& dir, const std::string& out)
{
    Walk walk;
    std::error_code error;
    const fs::path root = fs::absolute(dir, error);
    const fs::path skip = fs::weakly_canonical(fs::absolute(out, error), error);
    auto leaveOut = [&](const fs::path& p, const FileType& type, const struct stat* st, const std::string& why) {
        struct stat own;
        if (!st && ::lstat(p.c_str(), &own) == 0) st = &own;
        std::string relative = p.lexically_relative(root).generic_string();
        walk.unchecked.push_back(Unchecked{relative.empty() ? "." : relative, type, st ? int64_t(st->st_size) : 0,
                                           st ? mtimeOf(*st) : "", why});
    };
    const FileType folderType{"folder", ""};
    std::vector<fs::path> folders = {root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        fs::directory_iterator it(folder, error), end;
        if (error) {
            leaveOut(folder, folderType, nullptr, "the folder cannot be read: " + error.message());
            continue;
        }
        for (; it != end; it.increment(error)) {
            const fs::path p = it->path();
            const std::string relative = p.lexically_relative(root).generic_string();
            FileType type;
            const bool named = fileTypeOf(relative, type);
            struct stat link, st;
            if (::lstat(p.c_str(), &link) != 0) {
                // Gone since the folder was read, or in a folder that can be listed but not entered.
                const int lost = errno;
                std::error_code e;
                const bool folder = it->symlink_status(e).type() == fs::file_type::directory;
                if (lost != ENOENT && (named || folder))
                    leaveOut(p, folder ? folderType : type, nullptr,
                             std::string("cannot be looked at: ") + std::strerror(lost));
                continue;
            }
            const bool isLink = S_ISLNK(link.st_mode);
            const bool reached = !isLink || ::stat(p.c_str(), &st) == 0;
            const int why = errno;
            if (!isLink) st = link;
            if (reached && S_ISDIR(st.st_mode)) {
                if (fs::weakly_canonical(p, error) == skip) continue;  // an OUT inside DIR holds no game data
                if (isLink) leaveOut(p, folderType, &link, "a symbolic link to a folder, not followed");
                else folders.push_back(p);
                continue;
            }
            if (!named) continue;
            if (!reached) {
                std::error_code e;
                const std::string target = fs::read_symlink(p, e).string();
                leaveOut(p, type, &link, why == ENOENT ? "a symbolic link to " + target + ", which is not there"
                                                       : "a symbolic link to " + target + " that cannot be followed: " +
                                                             std::strerror(why));
            } else if (!S_ISREG(st.st_mode)) {
                leaveOut(p, type, &link, std::string(isLink ? "a symbolic link to " : "") + fileSortOf(st.st_mode) +
                                             ", not a regular file");
            } else {
                walk.files.push_back(Entry{p.string(), relative, type, int64_t(st.st_size), mtimeOf(st)});
            }
        }
        if (error) {
            leaveOut(folder, folderType, nullptr, "the folder could not be read to its end: " + error.message());
            error.clear();
        }
    }
    std::sort(walk.files.begin(), walk.files.end(), [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
    return walk;
}

// [SECTION] Worker processes

volatile sig_atomic_t interrupted = 0;

struct Task {
    std::vector<std::string> argv;
    std::string label;
    std::string output;  // a file of the slot's folder for the task's stdout; empty: none kept
};

struct Outcome {
    enum How { exited, signalled, timedOut } how = exited;
    int code = 0;  // exit status or signal
    double seconds = 0;
};

struct Limits {
    int jobs = 1;
    double timeout = 60;
    std::vector<std::string> environment;  // NAME=VALUE given to each process on top of ours
};

// Our environment with the given NAME=VALUE entries in place of any of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& n : entries)
            replaced = replaced || entry.compare(0, n.find('=') + 1, n, 0, n.find('=') + 1) == 0;
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), entries.begin(), entries.end());
    return result;
}

std::string selfPath()
{
    std::error_code error;
    fs::path p = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : p.string();
}

// Progress on the terminal: a line rewritten in place, or a line per tenth when stderr is a file.
class Progress {
public:
    // No what: nothing shown, for a run too short to tell of.
    Progress(const char* what, size_t total) : what(what), total(total), terminal(isatty(2)) {}
    void update(size_t done, const std::string& current)
    {
        if (!what) return;
        if (terminal) {
            std::fprintf(stderr, "\r\033[K%s %zu/%zu %s", what, done, total, current.c_str());
        } else if (total && (done * 10 / total != shownTenth || done == total)) {
            shownTenth = done * 10 / total;
            std::fprintf(stderr, "%s %zu/%zu %s\n", what, done, total, current.c_str());
        }
    }
    void finish()
    {
        if (what && terminal) std::fprintf(stderr, "\n");
    }

private:
    const char* what;
    size_t total;
    bool terminal;
    size_t shownTenth = 0;
};

// Runs every task as a process of its own, at most jobs at a time, each in its own working
// directory (slotDirs[slot]); done(task, outcome, slot) is called as each ends. Stops early, with
// the running processes killed, when Ctrl+C came.
void runTasks(const std::vector<Task>& tasks, const Limits& limits, const std::vector<std::string>& slotDirs,
              const std::function<void(size_t, const Outcome&, int)>& done, Progress& progress)
{
    struct Running {
        pid_t pid;
        size_t task;
        int slot;
        Clock::time_point start;
        bool killed;
    };
    std::vector<Running> running;
    std::vector<int> freeSlots;
    const std::vector<std::string> environment = environmentWith(limits.environment);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    for (int s = int(slotDirs.size()) - 1; s >= 0; s--) freeSlots.push_back(s);
    size_t next = 0, finished = 0;
    sigset_t waitFor;
    sigemptyset(&waitFor);
    sigaddset(&waitFor, SIGCHLD);
    sigaddset(&waitFor, SIGINT);
    sigaddset(&waitFor, SIGTERM);

    while (finished < tasks.size()) {
        while (!interrupted && next < tasks.size() && int(running.size()) < limits.jobs && !freeSlots.empty()) {
            const int slot = freeSlots.back();
            freeSlots.pop_back();
            std::vector<char*> argv;
            for (const std::string& a : tasks[next].argv) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Spawned, not forked: nothing of the parent's memory is copied for each file. The
            // worker sets its own limits; Ctrl+C, which the terminal sends to the whole group,
            // stays blocked in it, since the parent decides what Ctrl+C ends.
            pid_t pid = -1;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addchdir_np(&actions, slotDirs[size_t(slot)].c_str());
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            const std::string& output = tasks[next].output;
            if (output.empty()) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            else posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t childMask;
            sigemptyset(&childMask);
            sigaddset(&childMask, SIGINT);
            posix_spawnattr_setsigmask(&attributes, &childMask);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
            if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            if (pid < 0) {
                freeSlots.push_back(slot);
                done(next, Outcome{Outcome::exited, 127, 0}, -1);
                next++, finished++;
                continue;
            }
            running.push_back(Running{pid, next, slot, Clock::now(), false});
            progress.update(finished, tasks[next].label);
            next++;
        }
        if (interrupted && running.empty()) break;

        // Sleep until a child ends, Ctrl+C comes or the nearest deadline passes.
        double wait = 0.25;
        for (const Running& r : running)
            wait = std::min(wait, limits.timeout - std::chrono::duration<double>(Clock::now() - r.start).count());
        wait = std::max(wait, 0.001);
        timespec pause{time_t(wait), long((wait - std::floor(wait)) * 1e9)};
        int signal = sigtimedwait(&waitFor, nullptr, &pause);
        if (signal == SIGINT || signal == SIGTERM) {
            interrupted = 1;
            for (Running& r : running) kill(r.pid, SIGKILL), r.killed = true;
        }
        for (Running& r : running)
            if (!r.killed && std::chrono::duration<double>(Clock::now() - r.start).count() > limits.timeout) {
                kill(r.pid, SIGKILL);
                r.killed = true;
            }

        for (;;) {
            int status = 0;
            pid_t got = waitpid(-1, &status, WNOHANG);
            if (got <= 0) break;
            auto it = std::find_if(running.begin(), running.end(), [got](const Running& r) { return r.pid == got; });
            if (it == running.end()) continue;
            Running r = *it;
            running.erase(it);
            Outcome outcome;
            outcome.seconds = std::chrono::duration<double>(Clock::now() - r.start).count();
            if (WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
            else outcome.how = Outcome::signalled, outcome.code = WTERMSIG(status);
            if (r.killed) outcome.how = Outcome::timedOut;
            finished++;
            freeSlots.push_back(r.slot);
            // A task Ctrl+C cut short is neither done nor failed: it is left out.
            if (!(interrupted && r.killed)) done(r.task, outcome, r.slot);
            progress.update(finished, tasks[r.task].label);
        }
    }
    progress.finish();
}

// The cores are shared out among the workers running at once, not taken by every one of them:
// each worker's pool gets its share (starting a pool of every core in each costs more than the
// small files it checks gain from it).
int threadsEach(const Options& o) { return std::max(1, int(std::thread::hardware_concurrency()) / o.jobs); }

Limits workerLimits(const Options& o) { return Limits{o.jobs, o.timeout, {"KESTRANE_THREADS=" + std::to_string(threadsEach(o))}}; }

// A worker's own limits, set before it reads anything: the address space (where the build can have
// one), and processor time a little past the parent's clock (for a parent that is itself stopped);
// it also ends with its parent.
void limitWorker(const Options& o)
{
    limitAddressSpace(uint64_t(o.memoryMiB) << 20);
    rlim_t cpu = rlim_t(std::ceil(o.timeout)) + 2;
    rlimit cpuLimit{cpu, cpu};
    setrlimit(RLIMIT_CPU, &cpuLimit);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Another program (the thumbnail maker) runs as a worker does, under the same limits and ending
// with the report: through this program again, in the mode that sets them and then becomes
// PROGRAM, since posix_spawn can set neither. Arguments stay an argument vector from the report to
// PROGRAM.
std::vector<std::string> limitedCommand(const Options& o, const std::vector<std::string>& command)
{
    std::vector<std::string> argv = {selfPath(), "--run-limited", std::to_string(getpid()), std::to_string(o.memoryMiB),
                                     std::to_string(o.timeout)};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// kestrane-report --run-limited PARENT MIB SECONDS PROGRAM ARGS...: PROGRAM is looked up on PATH
// when it has no slash, as a shell would. A parent gone before the death signal was set is seen
// here: the process is then another's child.
int runLimited(int argc, char** argv)
{
    double parent = 0, memory = 0;
    Options o;
    if (argc < 6 || !parseNumber(argv[2], 1, 1e9, parent) || !parseNumber(argv[3], 64, 1 << 20, memory) ||
        !parseNumber(argv[4], 0.1, 86400, o.timeout))
        return 2;
    o.memoryMiB = long(memory);
    limitWorker(o);
    if (getppid() != pid_t(parent)) return 1;
    execvp(argv[5], argv + 5);
    std::fprintf(stderr, "kestrane-report: cannot run %s: %s\n", argv[5], std::strerror(errno));
    return 127;
}

// [SECTION] Records

// A document this program wrote (a worker's record, an earlier report), or a null value.
JsonValue readJsonFile(const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return JsonValue();  // a folder in its place cannot be read
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JsonValue v;
    if (!in || !parseOwnJson(text, v)) return JsonValue();
    return v;
}


JsonValue problem(const std::string& kind, double count, const std::string& detail)
{
    JsonValue p = JsonValue::object();
    p["kind"] = kind;
    p["count"] = count;
    p["detail"] = detail;
    return p;
}

void addProblem(JsonValue& record, JsonValue p)
{
    if (!record.contains("problems")) record["problems"] = JsonValue::array();
    record["problems"].push_back(std::move(p));
}

const char* const notChecked = "not checked";

// The record's head: what the parent knows of the file, before what the worker found.
JsonValue recordHead(const Entry& e, const std::string& status)
{
    JsonValue r = JsonValue::object();
    r["path"] = e.relative;
    r["kind"] = e.type.kind;
    r["format"] = e.type.format;
    r["size"] = e.size;
    r["mtime"] = e.mtime;
    r["status"] = status;
    return r;
}

std::string signalName(int s)
{
    const char* name = sigabbrev_np(s);
    return name ? std::string("SIG") + name : "signal " + std::to_string(s);
}

// The record of what the walk could not look at, with why.
JsonValue recordOf(const Unchecked& u)
{
    JsonValue r = recordHead(Entry{"", u.relative, u.type, u.size, u.mtime}, notChecked);
    r["loaded"] = false;
    r["seconds"] = 0;
    r["log"] = "";
    r["problems"] = JsonValue::array();
    addProblem(r, problem("not-checked", 1, u.why));
    return r;
}

// The record of one finished worker: its own, or one saying how it ended without one.
JsonValue recordOf(const Entry& e, const Outcome& outcome, const std::string& slotDir)
{
    const std::string recordPath = slotDir + "/record.json";
    JsonValue found = outcome.how == Outcome::exited && outcome.code == 0 ? readJsonFile(recordPath) : JsonValue();
    JsonValue r;
    if (found.is_object()) {
        r = recordHead(e, isTrue(found, "loaded") ? "ok" : "failed");
        for (const auto& [k, v] : found.items()) r[k] = v;
    } else {
        const bool late = outcome.how == Outcome::timedOut;
        r = recordHead(e, late ? "timed out" : "crashed");
        r["loaded"] = false;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", outcome.seconds);
        std::string how = late ? std::string("stopped after ") + seconds + " s"
                          : outcome.how == Outcome::signalled ? "ended by " + signalName(outcome.code)
                          : outcome.code == 3 ? "memory limit reached"
                                              : "exit status " + std::to_string(outcome.code) + " without a record";
        r["seconds"] = outcome.seconds;
        // What the load had logged when it ended: the file's own lines.
        r["log"] = readLog(slotDir + "/debuglog.txt");
        r["problems"] = JsonValue::array();
        addProblem(r, problem(late ? "timed-out" : "crashed", 1, how));
    }
    std::error_code error;
    fs::remove(recordPath, error);
    fs::remove(slotDir + "/debuglog.txt", error);
    return r;
}

// Earlier records still true of the file: same path, size and modification time, and not cut
// short by the time limit or ended without a record (a later run may give more time or memory, and
// a worker killed from outside says nothing of the file). What the parent added from other files
// goes; it is found again.
std::map<std::string, JsonValue> reusableRecords(const std::string& reportPath, const std::string& checker)
{
    std::map<std::string, JsonValue> reusable;
    JsonValue old = readJsonFile(reportPath);
    if (numberOf(old, "version") != reportVersion || textOf(old, "checker") != checker) return reusable;
    for (const JsonValue& r : itemsOf(old, "files")) {
        const std::string& status = textOf(r, "status");
        if (status == "timed out" || status == "crashed" || status == notChecked || !lookup(r, "path").is_string())
            continue;
        JsonValue kept = JsonValue::object();
        for (const auto& [k, v] : r.items())
            if (k != "anims" && k != "mesh" && k != "pairedBy" && k != "poseCheck" && k != "usedBy" && k != "thumbnail" &&
                k != "thumbnailFailure")
                kept[k] = v;
        JsonValue problems = JsonValue::array();
        for (const JsonValue& p : itemsOf(r, "problems"))
            if (!fromSeveralFiles(textOf(p, "kind"))) problems.push_back(p);
        kept["problems"] = problems;
        if (r.contains("thumbnail")) kept["thumbnail"] = fieldOf(r, "thumbnail");
        reusable[textOf(r, "path")] = kept;
    }
    return reusable;
}

// The build of the checks: size and modification time of this program.
std::string checkerStamp(const std::string& self)
{
    struct stat st;
    if (::stat(self.c_str(), &st) != 0) return "";
    return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// [SECTION] Pairing

std::string folderOf(const std::string& relative)
{
    size_t slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

std::string joinRelative(const std::string& folder, const std::string& name)
{
    return fs::path(folder.empty() ? name : folder + "/" + name).lexically_normal().generic_string();
}

struct Pairing {
    std::map<std::string, std::string> meshOf;  // anim -> model
    std::map<std::string, std::string> how;     // anim -> "config PATH: NAME" or "folder"
};

// The bone of the mesh an anim joint stands for: by name, or by its place when the anim leaves it
// unnamed (an anim-only IQM file may); -1 for none.
int boneOfJoint(const JsonValue& model, const JsonValue& anim, size_t joint)
{
    const std::string& name = textOf(anim, "joints", joint, "name");
    const std::vector<JsonValue>& bones = itemsOf(model, "bones");
    if (name.empty()) return joint < bones.size() ? int(joint) : -1;
    for (size_t b = 0; b < bones.size(); b++)
        if (textOf(bones[b], "name") == name) return int(b);
    return -1;
}

// Model configs first: the anims each model's config names for it (read by the worker with the
// viewer's config reader; a file beside the config, else under DIR). Then every anim still alone
// goes to a skinned model of its folder whose bones include all its joints, an equal count first.
Pairing pairAnims(std::vector<JsonValue>& records)
{
    Pairing pairing;
    std::map<std::string, JsonValue*> byPath;
    for (JsonValue& r : records) byPath[textOf(r, "path")] = &r;
    auto isAnim = [&](const std::string& path) {
        auto it = byPath.find(path);
        return it != byPath.end() && textOf((*it->second), "kind") == "anim";
    };

    for (const JsonValue& m : records) {
        if (textOf(m, "kind") != "model" || !lookup(m, "config").is_string()) continue;
        const std::string& config = textOf(m, "config");
        for (const JsonValue& a : itemsOf(m, "configAnims")) {
            std::string file, selector;
            splitAnimSelector(textOf(a, "file"), file, selector);
            std::string anim = joinRelative(folderOf(config), file);
            if (!isAnim(anim)) anim = joinRelative("", file);
            if (!isAnim(anim) || pairing.meshOf.count(anim)) continue;
            pairing.meshOf[anim] = textOf(m, "path");
            pairing.how[anim] = "config " + config + ": " + textOf(a, "name");
        }
    }

    for (const JsonValue& a : records) {
        const std::string& anim = textOf(a, "path");
        if (textOf(a, "kind") != "anim" || pairing.meshOf.count(anim) || !isTrue(a, "loaded")) continue;
        const JsonValue* best = nullptr;
        const size_t joints = itemsOf(a, "joints").size();
        for (const JsonValue& m : records) {
            if (textOf(m, "kind") != "model" || folderOf(textOf(m, "path")) != folderOf(anim) || itemsOf(m, "bones").empty()) continue;
            bool all = true;
            for (size_t j = 0; j < joints && all; j++) all = boneOfJoint(m, a, j) >= 0;
            if (!all) continue;
            bool equal = itemsOf(m, "bones").size() == joints;
            if (!best || (equal && itemsOf((*best), "bones").size() != joints)) best = &m;
        }
        if (best) {
            pairing.meshOf[anim] = textOf((*best), "path");
            pairing.how[anim] = "folder";
        }
    }
    return pairing;
}

// Whether an anim fits its mesh: joint count, names and (where the format gives them) parents.
void checkFit(JsonValue& anim, const JsonValue& model)
{
    const std::vector<JsonValue>& bones = itemsOf(model, "bones");
    std::map<std::string, int> boneIndex;
    for (size_t b = 0; b < bones.size(); b++) boneIndex.emplace(textOf(bones[b], "name"), int(b));
    const size_t joints = itemsOf(anim, "joints").size();
    if (joints != bones.size())
        addProblem(anim, problem("anim-joint-count", 1,
                                 std::to_string(joints) + " joints, the mesh has " + std::to_string(bones.size()) + " bones"));
    std::string strangers, parents;
    int strangerCount = 0, parentCount = 0;
    for (size_t j = 0; j < joints; j++) {
        const JsonValue& joint = lookup(anim, "joints", j);
        const int bone = boneOfJoint(model, anim, j);
        if (bone < 0) {
            if (strangerCount++ < 8) strangers += (strangers.empty() ? "" : ", ") + textOf(joint, "name");
            continue;
        }
        if (!isTrue(anim, "hasParents")) continue;
        // Parents are compared as bones: the anim's parent joint taken to its bone, the mesh's by name.
        const double parentJoint = numberOf(joint, "parentIndex");
        const int animParent = parentJoint >= 0 && parentJoint < double(joints) ? boneOfJoint(model, anim, size_t(parentJoint)) : -1;
        auto meshParent = boneIndex.find(textOf(bones[size_t(bone)], "parent"));
        const int bindParent = lookup(bones[size_t(bone)], "parent").is_string() && meshParent != boneIndex.end()
                                   ? meshParent->second : -1;
        if (animParent != bindParent && parentCount++ < 8) {
            const std::string name = textOf(bones[size_t(bone)], "name");
            parents += (parents.empty() ? "" : ", ") + name + " (" +
                       (animParent >= 0 ? textOf(bones[size_t(animParent)], "name") : std::string("none")) + " in the anim, " +
                       (bindParent >= 0 ? textOf(bones[size_t(bindParent)], "name") : std::string("none")) + " in the mesh)";
        }
    }
    if (strangerCount) addProblem(anim, problem("anim-joint-names", strangerCount, strangers));
    if (parentCount) addProblem(anim, problem("anim-joint-parents", parentCount, parents));
}

void applyPairing(const Pairing& pairing, std::vector<JsonValue>& records)
{
    std::map<std::string, JsonValue*> byPath;
    for (JsonValue& r : records) byPath[textOf(r, "path")] = &r;
    for (JsonValue& r : records)
        if (textOf(r, "kind") == "model") r["anims"] = JsonValue::array();
    for (JsonValue& r : records) {
        if (textOf(r, "kind") != "anim") continue;
        auto it = pairing.meshOf.find(textOf(r, "path"));
        if (it == pairing.meshOf.end()) {
            r["mesh"] = nullptr;
            if (isTrue(r, "loaded"))
                addProblem(r, problem("anim-without-mesh", 1, "no model config names it and no mesh of its folder has its joints"));
            continue;
        }
        JsonValue& model = *byPath[it->second];
        r["mesh"] = it->second;
        r["pairedBy"] = pairing.how.at(textOf(r, "path"));
        if (isTrue(r, "loaded") && isTrue(model, "loaded")) checkFit(r, model);
        JsonValue a = JsonValue::object();
        a["path"] = textOf(r, "path");
        bool fits = true;
        for (const JsonValue& p : itemsOf(r, "problems")) fits = fits && textOf(p, "kind").compare(0, 5, "anim-") != 0;
        a["fits"] = fits;
        model["anims"].push_back(a);
    }
}

// Pictures no model opened. Names are compared as the file system spells them.
void findUnusedPictures(std::vector<JsonValue>& records)
{
    std::map<std::string, std::vector<std::string>> users;
    for (const JsonValue& r : records)
        for (const JsonValue& p : itemsOf(r, "picturesUsed")) users[textOf(p)].push_back(textOf(r, "path"));
    for (JsonValue& r : records) {
        if (textOf(r, "kind") != "picture") continue;
        JsonValue usedBy = JsonValue::array();
        for (const std::string& m : users[textOf(r, "path")]) usedBy.push_back(m);
        if (usedBy.empty() && isTrue(r, "loaded")) addProblem(r, problem("unused-picture", 1, "no model uses it"));
        r["usedBy"] = usedBy;
    }
}

// The anims whose frame bounds can be held against the skinned pose: paired and loaded, with
// bounds that are not all zero and joints that fit; an IQM file's own anim poses its own mesh.
// Each pair is posed in a worker process of its own, as every file is checked; found again on
// every run, since it depends on two files.
void checkPoses(std::vector<JsonValue>& records, const std::vector<Entry>& entries, const Options& o,
                const std::string& root, const std::vector<std::string>& slotDirs)
{
    std::map<std::string, size_t> indexOf;
    for (size_t i = 0; i < records.size(); i++) indexOf[textOf(records[i], "path")] = i;
    auto posable = [](const JsonValue& anim, const JsonValue& record) {
        for (const JsonValue& p : itemsOf(record, "problems"))
            if (textOf(p, "kind").compare(0, 5, "anim-") == 0) return false;
        return isTrue(anim, "hasBounds");
    };
    std::vector<Task> tasks;
    std::vector<std::pair<size_t, size_t>> pairOfTask;  // (anim record, mesh record)
    const std::string self = selfPath();
    for (size_t i = 0; i < records.size(); i++) {
        const JsonValue& r = records[i];
        if (!isTrue(r, "loaded")) continue;
        size_t mesh = i;
        if (textOf(r, "kind") == "anim") {
            auto it = lookup(r, "mesh").is_string() ? indexOf.find(textOf(r, "mesh")) : indexOf.end();
            if (it == indexOf.end() || !isTrue(records[it->second], "loaded") || !posable(r, r)) continue;
            mesh = it->second;
        } else if (textOf(r, "kind") != "model" || !isTrue(r, "hasAnim") || !posable(fieldOf(r, "anim"), r)) {
            continue;
        }
        tasks.push_back(Task{{self, "--check-file", entries[i].path, "--mesh", entries[mesh].path, "--root", root, "--record",
                              "record.json", "--memory", std::to_string(o.memoryMiB), "--timeout", std::to_string(o.timeout)},
                             textOf(r, "path"), ""});
        pairOfTask.emplace_back(i, mesh);
    }
    Progress progress("posed", tasks.size());
    runTasks(tasks, workerLimits(o), slotDirs,
             [&](size_t t, const Outcome& outcome, int slot) {
                 if (slot < 0) return;
                 const std::string recordPath = slotDirs[size_t(slot)] + "/record.json";
                 JsonValue found = outcome.how == Outcome::exited && outcome.code == 0 ? readJsonFile(recordPath) : JsonValue();
                 std::error_code error;
                 fs::remove(recordPath, error);
                 fs::remove(slotDirs[size_t(slot)] + "/debuglog.txt", error);
                 JsonValue& anim = records[pairOfTask[t].first];
                 // How the pose check ended, so that a pose that could not be checked does not pass for one that fits.
                 const std::string how = found.is_object() ? (isTrue(found, "bound") ? "posed" : "not bound")
                                         : outcome.how == Outcome::timedOut ? "timed out" : "crashed";
                 anim["poseCheck"] = how;
                 const std::vector<JsonValue>& misses = itemsOf(found, "misses");
                 if (misses.empty()) return;
                 std::string detail;
                 for (size_t k = 0; k < misses.size(); k++) detail += (k ? "; " : "") + textOf(misses[k], "detail");
                 addProblem(anim, problem("anim-bounds-miss", double(misses.size()), detail));
                 for (JsonValue& a : records[pairOfTask[t].second]["anims"])
                     if (textOf(a, "path") == textOf(anim, "path")) a["fits"] = false;
             },
             progress);
}

// [SECTION] Thumbnails

// The last line a process wrote to its stderr, cut to a length a note can show.
std::string lastLineOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line))
        if (size_t from = line.find_first_not_of(" \t\r"); from != std::string::npos) last = line.substr(from);
    if (last.size() > 300) last = last.substr(0, 300) + "...";
    return last;
}

// Why a thumbnail process gave no picture, as a record says it: the limit it ran into, or how it
// ended, then its last line on stderr. The address-space limit shows as an allocation that failed,
// which the maker tells in its own words.
std::string thumbnailFailure(const Outcome& outcome, const std::string& stderrPath, const Options& o)
{
    const std::string said = lastLineOf(stderrPath);
    std::string lower = said;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    bool memory = false;
    for (const char* words : {"bad_alloc", "out of memory", "memory exhausted", "cannot allocate memory", "memory limit"})
        memory = memory || lower.find(words) != std::string::npos;
    char limit[64];
    std::string how;
    if (outcome.how == Outcome::timedOut) {
        std::snprintf(limit, sizeof limit, "timed out after %g s", o.timeout);
        how = limit;
    } else if (memory) {
        how = "memory limit reached (" + std::to_string(o.memoryMiB) + " MiB)";
    } else if (outcome.how == Outcome::signalled) {
        how = outcome.code == SIGXCPU ? "processor time limit reached" : "ended by " + signalName(outcome.code);
    } else {
        how = outcome.code == 127 ? "could not be started"
            : outcome.code != 0   ? "exit status " + std::to_string(outcome.code)
                                  : "no picture written";
    }
    return said.empty() ? how : how + ": " + said;
}

// The thumbnail maker makes thumbnails when its --help lists --thumbnail. Asked as it is run for a
// thumbnail (an argument vector, the same limits), so that no name it has reaches a shell. Empty
// when it does; otherwise the report's line about it.
std::string shotProblem(const std::string& shot, const Options& o, const std::vector<std::string>& slotDirs)
{
    Outcome ended{Outcome::exited, 127, 0};
    std::string help, said;
    Progress silent(nullptr, 1);
    runTasks({Task{limitedCommand(o, {shot, "--help"}), "help", "help.txt"}}, workerLimits(o), slotDirs,
             [&](size_t, const Outcome& outcome, int slot) {
                 ended = outcome;
                 if (slot < 0) return;
                 const std::string dir = slotDirs[size_t(slot)];
                 help = readLog(dir + "/help.txt") + readLog(dir + "/stderr.txt");
                 said = lastLineOf(dir + "/stderr.txt");
                 std::error_code error;
                 fs::remove(dir + "/help.txt", error);
             },
             silent);
    if (help.find("--thumbnail") != std::string::npos) return "";
    if (ended.how == Outcome::exited && ended.code == 127 && !said.empty()) return "no thumbnails: " + said;
    return "no thumbnails: " + shot + " has no --thumbnail";
}

std::string thumbnailName(const std::string& relative)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : relative) h = (h ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "thumbs/%016llx.png", (unsigned long long)h);
    return name;
}

// One thumbnail per loaded model, made in parallel; a reused record keeps its picture while the
// file is there. Each maker runs under the limits of a check worker and ends with the report; a
// model left without its picture says why ("thumbnailFailure"). Returns the line the report shows
// about thumbnails, empty when every model has one.
std::string makeThumbnails(std::vector<JsonValue>& records, const std::vector<Entry>& entries, const Options& o,
                           const std::vector<std::string>& slotDirs, bool& made)
{
    const std::string shot = o.shot.empty() ? (fs::path(selfPath()).parent_path() / "kestrane-shot").string() : o.shot;
    auto forget = [](JsonValue& r) {
        for (const char* field : {"thumbnail", "thumbnailFailure"}) {
            r.erase(field);
        }
    };
    const std::string problem = shotProblem(shot, o, slotDirs);
    made = problem.empty();
    if (!made) {
        for (JsonValue& r : records) forget(r);
        return problem;
    }
    std::error_code error;
    fs::create_directories(fs::path(o.out) / "thumbs", error);
    std::vector<Task> tasks;
    std::vector<size_t> recordOfTask;
    for (size_t i = 0; i < records.size(); i++) {
        JsonValue& r = records[i];
        if (textOf(r, "kind") != "model" || !isTrue(r, "loaded")) continue;
        const std::string name = thumbnailName(textOf(r, "path"));
        const std::string picture = fs::absolute(fs::path(o.out) / name).string();
        if (textOf(r, "thumbnail") == name && fs::exists(picture, error)) continue;
        forget(r);
        const std::vector<std::string> command = {shot, "--thumbnail", std::to_string(o.thumbnailSize), "--open",
                                                  entries[i].path, picture};
        tasks.push_back(Task{limitedCommand(o, command), textOf(r, "path"), ""});
        recordOfTask.push_back(i);
    }
    std::map<std::string, size_t> failures;  // how each ended, without what it said
    // Each renderer draws on the processor: Mesa's threads share the cores as our pool's do.
    Limits limits = workerLimits(o);
    limits.environment.push_back("LP_NUM_THREADS=" + std::to_string(threadsEach(o)));
    Progress progress("thumbnails", tasks.size());
    runTasks(tasks, limits, slotDirs,
             [&](size_t t, const Outcome& outcome, int slot) {
                 JsonValue& r = records[recordOfTask[t]];
                 const std::string name = thumbnailName(textOf(r, "path"));
                 std::error_code e;
                 if (outcome.how == Outcome::exited && outcome.code == 0 && fs::exists(fs::path(o.out) / name, e)) {
                     r["thumbnail"] = name;
                     return;
                 }
                 // A maker stopped while it wrote may have left half a picture.
                 fs::remove(fs::path(o.out) / name, e);
                 const std::string said = slot >= 0 ? slotDirs[size_t(slot)] + "/stderr.txt" : "";
                 const std::string why = thumbnailFailure(outcome, said, o);
                 r["thumbnailFailure"] = why;
                 failures[why.substr(0, why.find(": "))]++;
             },
             progress);
    if (failures.empty()) return "";
    size_t failed = 0;
    std::string causes;
    for (const auto& [how, n] : failures) {
        failed += n;
        causes += (causes.empty() ? "" : ", ") + std::to_string(n) + " " + how;
    }
    return std::to_string(failed) + " models without a thumbnail from " + fs::path(shot).filename().string() + ": " +
           causes;
}

// [SECTION] Output

JsonValue summaryOf(const std::vector<JsonValue>& records, size_t walked, bool cut, size_t reused, bool thumbnails,
                    const std::string& thumbnailNote)
{
    std::map<std::string, double> files, total;
    double failed = 0, timedOut = 0, crashed = 0, withProblems = 0, unchecked = 0;
    std::map<std::string, double> kinds;
    for (const JsonValue& r : records) {
        const std::string& status = textOf(r, "status");
        // What was not looked at is neither a model, an anim nor a picture, nor a check that failed.
        unchecked += status == notChecked;
        kinds[status == notChecked ? "" : textOf(r, "kind")]++;
        failed += status != "ok" && status != notChecked;
        timedOut += status == "timed out";
        crashed += status == "crashed";
        withProblems += !itemsOf(r, "problems").empty();
        std::set<std::string> seen;
        for (const JsonValue& p : itemsOf(r, "problems")) {
            total[textOf(p, "kind")] += numberOf(p, "count");
            if (seen.insert(textOf(p, "kind")).second) files[textOf(p, "kind")]++;
        }
    }
    JsonValue s = JsonValue::object();
    s["files"] = double(walked) + unchecked;
    s["checked"] = double(records.size()) - unchecked;
    s["reused"] = double(reused);
    s["interrupted"] = cut;
    for (const char* k : {"model", "anim", "picture"}) s[std::string(k) + "s"] = kinds[k];
    s["failed"] = failed;
    s["timedOut"] = timedOut;
    s["crashed"] = crashed;
    s["notChecked"] = unchecked;
    s["withProblems"] = withProblems;
    JsonValue byKind = JsonValue::object(), counts = JsonValue::object();
    for (const ProblemKind& k : problemKinds) {
        byKind[k.name] = files[k.name];
        counts[k.name] = total[k.name];
    }
    s["filesByProblem"] = byKind;
    s["countsByProblem"] = counts;
    s["thumbnails"] = thumbnails;
    s["thumbnailNote"] = thumbnailNote.empty() ? JsonValue() : JsonValue(thumbnailNote);
    return s;
}

std::string reportText(const std::string& root, const std::string& checker, const std::vector<JsonValue>& records,
                       const JsonValue& summary)
{
    Json j;
    j.beginObject();
    j.key("version").value(int32_t(reportVersion));
    j.key("root").value(root);
    j.key("checker").value(checker);
    j.key("problemKinds").beginArray();
    for (const ProblemKind& k : problemKinds) {
        j.beginObject();
        j.key("kind").value(k.name);
        j.key("meaning").value(k.meaning);
        j.endObject();
    }
    j.endArray();
    j.key("summary");
    writeValue(j, summary);
    j.key("failures").beginArray();
    for (const JsonValue& r : records)
        if (textOf(r, "status") != "ok" && textOf(r, "status") != notChecked) j.value(textOf(r, "path"));
    j.endArray();
    j.key("files").beginArray();
    for (const JsonValue& r : records) {
        writeValue(j, r);
        j.text += "\n";
    }
    j.endArray();
    j.endObject();
    j.text += "\n";
    return j.text;
}

}  // namespace

// [SECTION] Main

int main(int argc, char** argv)
{
    // Before anything reads the arguments: those after PROGRAM are its own (its --help too).
    if (argc > 1 && std::strcmp(argv[1], "--run-limited") == 0) return runLimited(argc, argv);
    for (int i = 1; i < argc; i++)
        if (std::string(argv[i]) == "--help") {
            std::fputs(usage, stdout);
            std::fputs(help, stdout);
            return 0;
        }
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!o.checkPath.empty()) {
        FileType type;
        if (!fileTypeOf(o.checkPath, type)) return 2;
        limitWorker(o);
        if (!o.meshPath.empty()) return checkPose(o.checkPath, o.meshPath, o.root, o.record);
        return checkFile(o.checkPath, o.root, type, o.record);
    }

    // Ctrl+C and SIGCHLD are taken by the task loop when it waits; the workers unblock them.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);

    std::error_code error;
    fs::create_directories(o.out, error);
    if (error) {
        std::fprintf(stderr, "kestrane-report: cannot make %s: %s\n", o.out.c_str(), error.message().c_str());
        return 2;
    }
    const std::string root = fs::absolute(o.dir).lexically_normal().string();
    const std::string self = selfPath();
    const std::string reportPath = (fs::path(o.out) / "report.json").string();

    Walk walk = walkDirectory(o.dir, o.out);
    // Records made by another build of the checks are not taken again: they may find other things.
    const std::string checker = checkerStamp(self);
    std::map<std::string, JsonValue> reusable = reusableRecords(reportPath, checker);

    std::vector<std::string> slotDirs;
    for (int s = 0; s < o.jobs; s++) {
        fs::path slot = fs::absolute(fs::path(o.out) / ".work" / std::to_string(s));
        fs::create_directories(slot, error);
        slotDirs.push_back(slot.string());
    }

    // Every file gets a record, reused or made now; one Ctrl+C left out has none.
    std::vector<JsonValue> slots(walk.files.size());
    std::vector<uint8_t> have(walk.files.size(), 0);
    std::vector<Task> tasks;
    std::vector<size_t> fileOfTask;
    size_t reused = 0;
    for (size_t i = 0; i < walk.files.size(); i++) {
        const Entry& e = walk.files[i];
        auto it = reusable.find(e.relative);
        if (it != reusable.end() && numberOf(it->second, "size") == double(e.size) && textOf(it->second, "mtime") == e.mtime) {
            slots[i] = it->second;
            have[i] = 1;
            reused++;
            continue;
        }
        tasks.push_back(Task{{self, "--check-file", e.path, "--root", root, "--record", "record.json", "--memory",
                              std::to_string(o.memoryMiB), "--timeout", std::to_string(o.timeout)},
                             e.relative, ""});
        fileOfTask.push_back(i);
    }
    if (!addressSpaceLimitWorks && !tasks.empty())
        std::fprintf(stderr, "kestrane-report: a sanitizer build (its shadow memory takes the address space): "
                             "the checks run without the --memory limit\n");
    Progress progress("checked", tasks.size());
    runTasks(tasks, workerLimits(o), slotDirs,
             [&](size_t t, const Outcome& outcome, int slot) {
                 const size_t i = fileOfTask[t];
                 slots[i] = recordOf(walk.files[i], outcome, slot >= 0 ? slotDirs[size_t(slot)] : o.out);
                 have[i] = 1;
             },
             progress);

    std::vector<JsonValue> records;
    std::vector<Entry> entries;
    for (size_t i = 0; i < walk.files.size(); i++)
        if (have[i]) records.push_back(std::move(slots[i])), entries.push_back(walk.files[i]);
    const bool cut = interrupted != 0;

    applyPairing(pairAnims(records), records);
    if (!cut) checkPoses(records, entries, o, root, slotDirs);
    findUnusedPictures(records);
    bool thumbnails = false;
    std::string thumbnailNote =
        cut ? "no thumbnails: the run was interrupted" : makeThumbnails(records, entries, o, slotDirs, thumbnails);
    if (!thumbnailNote.empty()) std::fprintf(stderr, "kestrane-report: %s\n", thumbnailNote.c_str());
    // What the walk could not look at takes its place among the files, in path order.
    for (const Unchecked& u : walk.unchecked) records.push_back(recordOf(u));
    std::stable_sort(records.begin(), records.end(),
                     [](const JsonValue& a, const JsonValue& b) { return textOf(a, "path") < textOf(b, "path"); });

    JsonValue summary = summaryOf(records, walk.files.size(), cut || interrupted, reused, thumbnails, thumbnailNote);
    const std::string text = reportText(root, checker, records, summary);
    std::string why;
    bool written = writeFileAtomically(reportPath, text, why) &&
                   writePage((fs::path(o.out) / "index.html").string(), text, why);
    fs::remove_all(fs::path(o.out) / ".work", error);
    if (!written) {
        std::fprintf(stderr, "kestrane-report: cannot write %s\n", why.c_str());
        return 1;
    }
    const std::string unchecked =
        walk.unchecked.empty() ? "" : ", " + std::to_string(walk.unchecked.size()) + " not checked";
    std::fprintf(stderr, "kestrane-report: %zu files, %g failed, %g with problems%s%s; %s\n", walk.files.size(),
                 numberOf(summary, "failed"), numberOf(summary, "withProblems"), unchecked.c_str(), cut ? ", interrupted" : "",
                 (fs::path(o.out) / "index.html").c_str());
    return numberOf(summary, "failed") == 0 && walk.unchecked.empty() && !cut && !interrupted ? 0 : 1;
}
