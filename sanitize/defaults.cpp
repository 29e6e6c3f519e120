// Linked into every sanitized program (KESTRANE_SANITIZE): the sanitizers' options and
// LeakSanitizer's suppressions, compiled in, so that they hold however the program is started: by
// make asan, by hand, or by a test that gives it a bare environment as a file manager does. The
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS variables still add to them (make asan says there
// where the reports go).
#include <unistd.h>

// Every report ends its program, and one of undefined behaviour says where it happened.
extern "C" const char* __asan_default_options() { return "halt_on_error=1:detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// Memory that a library allocates for itself and keeps until the process ends. Each line names a
// library, never our code.
extern "C" const char* __lsan_default_suppressions()
{
    return
        // D-Bus, which Qt's xcb platform opens for its theme and accessibility, keeps its connection's
        // buffers.
        "leak:libdbus-1.so\n"
        // Fontconfig keeps what it read of the font configuration; with a configuration folder that
        // holds no fontconfig files (the end-to-end tests point XDG_CONFIG_HOME at their own folder,
        // the thumbnailer runs with a bare HOME) it loses track of some of it.
        "leak:libfontconfig.so\n";
}

// A child forked without exec (a death test's, a reader run in a child that may hang) holds only
// the thread that forked: LeakSanitizer still lists its parent's other threads, cannot stop them,
// warns that "false leaks are possible" and takes what only their stacks held for leaked. Its
// check at exit is left to the parent, whose memory the child's is a copy of. The value is fixed
// for each process, as the hook must be.
namespace {
const pid_t startedAs = getpid();
}
extern "C" int __lsan_is_turned_off() { return getpid() != startedAs; }
