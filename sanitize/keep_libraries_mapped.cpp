// Linked into every sanitized program (KESTRANE_SANITIZE). LeakSanitizer looks for leaks at exit,
// after eglTerminate has closed Mesa's driver: what the driver still held then comes from an
// unmapped library, which no report and no suppression can name, and the pointers its globals held
// are gone. Closing a library does nothing here, so every library stays mapped until the check.
extern "C" int dlclose(void*)
{
    return 0;
}
