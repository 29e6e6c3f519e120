// kestrane-convert: model files to binary glTF 2.0 (.glb) with their skeletons, animations,
// materials and pictures, for other programs to take them in.
//
//   kestrane-convert [--anim FILE]... [--basepath DIR] [--scale S] [--jobs N] [--timeout SECONDS] IN... -o OUT
//
// One model file and an OUT ending in .glb: that file. Otherwise OUT is a folder, and every model
// file of IN (folders walked) gets its .glb there, in the folders it has under the inputs' common
// folder. Several files convert at once, each in a worker process of its own (this program again,
// in its per-file mode), so a file that crashes or hangs its reader stops no other. Progress and
// each file's warnings and failures go to stderr, then a summary. Exit 0 when every file
// converted, 1 otherwise, 2 on a usage error.
//
// [SECTION] Options
// [SECTION] Files
// [SECTION] Worker processes
// [SECTION] Main
#include "convert.h"

#include "base/invsqrt.h"
#include "base/log.h"
#include "model/formats.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// [SECTION] Options

namespace {

struct Options {
    std::vector<std::string> inputs;
    std::string out;
    ConvertOptions convert;
    int jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    double timeout = 600;  // seconds per file
    bool one = false;      // the hidden per-file mode: IN OUT, the result on stdout
};

const char* const usage =
    "Usage: kestrane-convert [--anim FILE]... [--basepath DIR] [--scale S] [--jobs N] [--timeout SECONDS] IN... -o OUT\n";

// The rest of --help, in the layout the manual page is made from.
const char* const description =
    "Converts each model file IN (MD5 versions 6 and 10, IQM, OBJ, ASE; a folder IN is walked for\n"
    "them) to binary glTF 2.0: its meshes as Kestrane draws them (positions, normals, tangents,\n"
    "texture coordinates), the skeleton as a skin, every named animation (the --anim files, the\n"
    "IQM file's own anims, the anims of the model config beside it) and the materials, with their\n"
    "pictures embedded. Axes become glTF's: +Y up, right-handed, counter-clockwise front faces.\n"
    "\n"
    "  -o, --output OUT     a .glb file for one model file IN; otherwise a folder (made when\n"
    "                       missing) that mirrors the inputs' folders, one .glb for each model\n"
    "                       (name.glb, or name.ext.glb when two models of a folder share a name)\n"
    "  --anim FILE          an animation for each model, as the viewer binds it (repeatable); an\n"
    "                       IQM file named without \":NAME\" gives each of its anims\n"
    "  --basepath DIR       the game data's folder, where shaders and pictures are also looked for\n"
    "  --scale S            every length multiplied by S (default 1)\n"
    "  -j, --jobs N         files converted at once (default: one per core)\n"
    "  --timeout SECONDS    a file taking longer is given up (default 600)\n"
    "  --help               print this text\n"
    "\n"
    "Progress, warnings and failures go to stderr, then a summary (converted, failed, warnings).\n"
    "Exit 0 when every file converted, 1 otherwise, 2 on a usage error.\n";

bool positiveNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(value) && value > 0;
}

// False on a usage error, with the reason on stderr.
bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 < argc) return argv[++i];
            std::fprintf(stderr, "kestrane-convert: %s needs a value\n", name);
            return nullptr;
        };
        double number = 0;
        if (a == "-o" || a == "--output") {
            const char* v = value("-o");
            if (!v) return false;
            o.out = v;
        } else if (a == "--anim") {
            const char* v = value("--anim");
            if (!v) return false;
            o.convert.anims.push_back(v);
        } else if (a == "--basepath") {
            const char* v = value("--basepath");
            if (!v) return false;
            o.convert.basePath = v;
        } else if (a == "--scale") {
            const char* v = value("--scale");
            if (!v) return false;
            if (!positiveNumber(v, number)) {
                std::fprintf(stderr, "kestrane-convert: --scale takes a number above 0, not \"%s\"\n", v);
                return false;
            }
            o.convert.exportOptions.scale = float(number);
        } else if (a == "-j" || a == "--jobs") {
            const char* v = value("--jobs");
            if (!v) return false;
            if (!positiveNumber(v, number) || number != std::floor(number) || number > 1024) {
                std::fprintf(stderr, "kestrane-convert: --jobs takes a whole number from 1 to 1024, not \"%s\"\n", v);
                return false;
            }
            o.jobs = int(number);
        } else if (a == "--timeout") {
            const char* v = value("--timeout");
            if (!v) return false;
            if (!positiveNumber(v, number)) {
                std::fprintf(stderr, "kestrane-convert: --timeout takes seconds above 0, not \"%s\"\n", v);
                return false;
            }
            o.timeout = number;
        } else if (a == "--one") {
            o.one = true;
        } else if (a == "--name") {
            const char* v = value("--name");
            if (!v) return false;
            o.convert.exportOptions.sourceName = v;
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::fputs(description, stdout);
            std::exit(0);
        } else if (a == "--") {
            for (i++; i < argc; i++) o.inputs.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "kestrane-convert: unknown option %s\n", a.c_str());
            return false;
        } else {
            o.inputs.push_back(a);
        }
    }
    if (o.one) {
        if (o.inputs.size() != 1 || o.out.empty()) {
            std::fprintf(stderr, "kestrane-convert: --one takes one IN and -o OUT\n");
            return false;
        }
        return true;
    }
    if (o.inputs.empty()) {
        std::fprintf(stderr, "kestrane-convert: no IN given\n");
        return false;
    }
    if (o.out.empty()) {
        std::fprintf(stderr, "kestrane-convert: no -o OUT given\n");
        return false;
    }
    return true;
}

bool endsWithGlb(const std::string& path)
{
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".glb") == 0;
}

// [SECTION] Files

struct Job {
    std::string in, out;  // absolute paths
    std::string label;    // as the user named it, or relative to the working folder
    std::string name;     // as the file's extras name it: relative to the inputs' common folder
};

struct Outcome {
    bool converted = false;
    std::string error;
    std::vector<std::string> warnings;
};

bool isModelFile(const fs::path& path, const LoadContext& context)
{
    const ModelFormat* format = formatOf(path.string());
    return format && format->readMesh && !isAnimationFile(context, path.string());
}

// The deepest folder holding every one of the paths.
fs::path commonFolder(const std::vector<fs::path>& folders)
{
    fs::path common = folders.front();
    for (const fs::path& f : folders) {
        fs::path shared;
        auto a = common.begin(), b = f.begin();
        for (; a != common.end() && b != f.end() && *a == *b; ++a, ++b) shared /= *a;
        common = shared;
    }
    return common;
}

// The jobs of the inputs: one model file to OUT itself, or every model file to its place under the
// folder OUT. False on a usage error.
bool makeJobs(const Options& o, std::vector<Job>& jobs, std::vector<Outcome>& missing, std::vector<std::string>& missingNames)
{
    LoadContext context;
    context.basePath = o.convert.basePath;
    struct Found {
        fs::path path;
        std::string label;
    };
    std::vector<Found> files;
    std::vector<fs::path> folders;
    bool anyFolder = false;
    for (const std::string& in : o.inputs) {
        std::error_code error;
        const fs::path path = fs::absolute(in, error).lexically_normal();
        if (fs::is_directory(path, error)) {
            anyFolder = true;
            folders.push_back(path);
            std::vector<fs::path> under;
            for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
                 !error && it != end; it.increment(error)) {
                std::error_code e;
                if (it->is_regular_file(e) && isModelFile(it->path(), context)) under.push_back(it->path());
            }
            std::sort(under.begin(), under.end());
            for (const fs::path& p : under) files.push_back({p, (fs::path(in) / p.lexically_relative(path)).string()});
        } else if (fs::exists(path, error)) {
            folders.push_back(path.parent_path());
            files.push_back({path, in});
        } else {
            Outcome failed;
            failed.error = "no such file or folder";
            missing.push_back(failed);
            missingNames.push_back(in);
        }
    }
    const bool single = !anyFolder && o.inputs.size() == 1 && endsWithGlb(o.out);
    if (endsWithGlb(o.out) && !single) {
        std::fprintf(stderr, "kestrane-convert: OUT %s is a .glb file, but IN is %s: name a folder\n", o.out.c_str(),
                     anyFolder ? "a folder" : "several files");
        return false;
    }
    std::error_code error;
    const fs::path out = fs::absolute(o.out, error).lexically_normal();
    if (single) {
        if (!files.empty())
            jobs.push_back({files[0].path.string(), out.string(), files[0].label, files[0].path.filename().string()});
        return true;
    }
    if (files.empty()) return true;
    const fs::path common = commonFolder(folders);
    // name.glb, unless another model of its folder has that stem too: then name.ext.glb for each.
    std::map<std::string, int> stems;
    auto stemKey = [&](const fs::path& p) {
        std::string key = (p.parent_path() / p.stem()).lexically_relative(common).string();
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return key;
    };
    for (const Found& f : files) stems[stemKey(f.path)]++;
    std::vector<std::string> taken;
    for (const Found& f : files) {
        const fs::path relative = f.path.lexically_relative(common);
        fs::path name = relative;
        if (stems[stemKey(f.path)] > 1) name += ".glb";
        else name.replace_extension(".glb");
        const std::string target = (out / name).lexically_normal().string();
        if (std::find(taken.begin(), taken.end(), target) != taken.end()) continue;  // the same file named twice
        taken.push_back(target);
        jobs.push_back({f.path.string(), target, f.label, relative.string()});
    }
    return true;
}

// [SECTION] Worker processes

// The per-file mode's answer on stdout, line by line: "converted" or "failed REASON", then
// "warning TEXT" lines.
void writeOutcome(const ConvertResult& r)
{
    std::string text = r.written ? "converted\n" : "failed " + r.error + "\n";
    for (const std::string& w : r.warnings) text += "warning " + w + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

Outcome readOutcome(const std::string& text)
{
    Outcome o;
    std::istringstream lines(text);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        if (!any && line == "converted") o.converted = true;
        else if (!any && line.rfind("failed ", 0) == 0) o.error = line.substr(7);
        else if (line.rfind("warning ", 0) == 0) o.warnings.push_back(line.substr(8));
        any = true;
    }
    if (!any) o.error = "the worker gave no answer";
    return o;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Progress on the terminal: a line rewritten in place, or a line per tenth when stderr is a file.
// Messages are lines of their own above it.
class Progress {
public:
    explicit Progress(size_t total) : total(total), terminal(isatty(2)) {}
    void update(size_t done, const std::string& current)
    {
        if (terminal) {
            std::fprintf(stderr, "\r\033[Kconverting %zu/%zu %s", done, total, current.c_str());
        } else if (total && (done * 10 / total != shownTenth || done == total)) {
            shownTenth = done * 10 / total;
            std::fprintf(stderr, "converting %zu/%zu %s\n", done, total, current.c_str());
        }
    }
    void message(const std::string& line)
    {
        std::fprintf(stderr, "%s%s\n", terminal ? "\r\033[K" : "", line.c_str());
    }
    void finish()
    {
        if (terminal) std::fprintf(stderr, "\r\033[K");
    }

private:
    size_t total;
    bool terminal;
    size_t shownTenth = 0;
};

std::string selfPath()
{
    std::error_code error;
    const fs::path p = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : p.string();
}

std::vector<std::string> workerArguments(const std::string& self, const Options& o, const Job& job)
{
    std::vector<std::string> argv = {self, "--one", job.in, "-o", job.out, "--name", job.name};
    std::error_code error;
    for (const std::string& anim : o.convert.anims) argv.insert(argv.end(), {"--anim", fs::absolute(anim, error).string()});
    if (!o.convert.basePath.empty()) {
        std::string base = fs::absolute(o.convert.basePath, error).string();
        argv.insert(argv.end(), {"--basepath", base});
    }
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.9g", double(o.convert.exportOptions.scale));
    argv.insert(argv.end(), {"--scale", scale});
    return argv;
}

// Runs every job as a worker process, at most jobs at a time, each in a folder of its own (its
// debug log goes there) with its answer in a file there; done(job, outcome) as each ends. Ctrl+C
// (or SIGTERM) ends the running workers and starts no more: false then.
bool runWorkers(const Options& o, const std::vector<Job>& jobs, Progress& progress,
                const std::function<void(size_t, const Outcome&)>& done)
{
    const std::string self = selfPath();
    char pattern[] = "/tmp/kestrane-convert-XXXXXX";
    const char* temp = mkdtemp(pattern);
    const int slots = std::max(1, std::min<int>(o.jobs, int(jobs.size())));
    if (self.empty() || !temp) {
        for (size_t j = 0; j < jobs.size(); j++) done(j, Outcome{false, "no worker could be started", {}});
        return true;
    }
    std::vector<fs::path> slotDirs;
    for (int s = 0; s < slots; s++) {
        slotDirs.push_back(fs::path(temp) / std::to_string(s));
        fs::create_directories(slotDirs.back());
    }
    // The cores are shared out among the workers: each one's pool gets its share.
    const int threads = std::max(1, int(std::thread::hardware_concurrency()) / slots);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KESTRANE_THREADS=", 17) != 0) environment.push_back(*e);
    environment.push_back("KESTRANE_THREADS=" + std::to_string(threads));
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    struct Running {
        pid_t pid;
        size_t job;
        int slot;
        Clock::time_point start;
        bool killed;
    };
    std::vector<Running> running;
    std::vector<int> freeSlots;
    for (int s = slots - 1; s >= 0; s--) freeSlots.push_back(s);
    size_t next = 0, finished = 0;
    bool interrupted = false;
    sigset_t waitFor;
    sigemptyset(&waitFor);
    sigaddset(&waitFor, SIGCHLD);
    sigaddset(&waitFor, SIGINT);
    sigaddset(&waitFor, SIGTERM);
    sigprocmask(SIG_BLOCK, &waitFor, nullptr);
    while (finished < next || (!interrupted && finished < jobs.size())) {
        while (!interrupted && next < jobs.size() && !freeSlots.empty()) {
            const int slot = freeSlots.back();
            freeSlots.pop_back();
            std::vector<std::string> args = workerArguments(self, o, jobs[next]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addchdir_np(&actions, slotDirs[size_t(slot)].c_str());
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "answer.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t none;
            sigemptyset(&none);
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
            pid_t pid = -1;
            if (posix_spawn(&pid, self.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            if (pid < 0) {
                freeSlots.push_back(slot);
                done(next, Outcome{false, "the worker did not start", {}});
                next++, finished++;
                continue;
            }
            running.push_back(Running{pid, next, slot, Clock::now(), false});
            progress.update(finished, jobs[next].label);
            next++;
        }
        // Sleep until a worker ends or the nearest deadline passes.
        double wait = 0.25;
        for (const Running& r : running)
            wait = std::min(wait, o.timeout - std::chrono::duration<double>(Clock::now() - r.start).count());
        wait = std::max(wait, 0.001);
        timespec pause{time_t(wait), long((wait - std::floor(wait)) * 1e9)};
        const int signal = sigtimedwait(&waitFor, nullptr, &pause);
        if ((signal == SIGINT || signal == SIGTERM) && !interrupted) {
            interrupted = true;
            for (Running& r : running) kill(r.pid, SIGKILL), r.killed = true;
        }
        for (Running& r : running)
            if (!r.killed && std::chrono::duration<double>(Clock::now() - r.start).count() > o.timeout) {
                kill(r.pid, SIGKILL);
                r.killed = true;
            }
        for (;;) {
            int status = 0;
            const pid_t got = waitpid(-1, &status, WNOHANG);
            if (got <= 0) break;
            auto it = std::find_if(running.begin(), running.end(), [got](const Running& r) { return r.pid == got; });
            if (it == running.end()) continue;
            const Running r = *it;
            running.erase(it);
            const fs::path dir = slotDirs[size_t(r.slot)];
            Outcome outcome = readOutcome(readText(dir / "answer.txt"));
            if (r.killed) {
                outcome = Outcome{false, "gave up after " + std::to_string(int(o.timeout)) + " seconds", {}};
            } else if (!WIFEXITED(status)) {
                outcome.converted = false;
                outcome.error = std::string("the worker ended on signal ") + strsignal(WTERMSIG(status));
            }
            std::error_code error;
            fs::remove(jobs[r.job].out + ".part", error);
            finished++;
            freeSlots.push_back(r.slot);
            // A file Ctrl+C cut short is neither converted nor failed: it is left out.
            if (!(interrupted && r.killed)) done(r.job, outcome);
            progress.update(finished, jobs[r.job].label);
        }
    }
    std::error_code error;
    fs::remove_all(temp, error);
    return !interrupted;
}

}  // namespace

// [SECTION] Main

int main(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fputs(usage, stderr);
        return 2;
    }
    buildInvSqrtTable();
    if (o.one) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        openDebugLog();
        const ConvertResult result = convertFile(o.inputs[0], o.out, o.convert);
        writeOutcome(result);
        return result.written ? 0 : 1;
    }

    std::vector<Job> jobs;
    std::vector<Outcome> missing;
    std::vector<std::string> missingNames;
    if (!makeJobs(o, jobs, missing, missingNames)) {
        std::fputs(usage, stderr);
        return 2;
    }
    size_t converted = 0, failed = 0, warnings = 0, warnedFiles = 0;
    Progress progress(jobs.size());
    auto report = [&](const std::string& label, const Outcome& outcome) {
        for (const std::string& w : outcome.warnings) progress.message(label + ": warning: " + w);
        if (!outcome.warnings.empty()) warnedFiles++;
        warnings += outcome.warnings.size();
        if (outcome.converted) converted++;
        else failed++, progress.message(label + ": failed: " + outcome.error);
    };
    for (size_t i = 0; i < missing.size(); i++) report(missingNames[i], missing[i]);

    const auto start = Clock::now();
    if (jobs.size() == 1) {
        // One file converts here: nothing else could be stopped by it.
        openDebugLog();
        ConvertOptions options = o.convert;
        options.exportOptions.sourceName = jobs[0].name;
        const ConvertResult r = convertFile(jobs[0].in, jobs[0].out, options);
        report(jobs[0].label, Outcome{r.written, r.error, r.warnings});
    } else if (!jobs.empty()) {
        if (!runWorkers(o, jobs, progress, [&](size_t j, const Outcome& outcome) { report(jobs[j].label, outcome); }))
            progress.message("kestrane-convert: interrupted; " + std::to_string(jobs.size() - converted - failed) +
                             " files not converted");
    }
    progress.finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (jobs.empty() && missing.empty()) std::fprintf(stderr, "kestrane-convert: no model file in the inputs\n");
    std::fprintf(stderr, "kestrane-convert: %zu converted, %zu failed, %zu warnings (in %zu files), %.1f s\n", converted,
                 failed, warnings, warnedFiles, seconds);
    return failed == 0 && converted == jobs.size() && converted > 0 ? 0 : 1;
}
