// Linked into every test program that draws text. fontconfig keeps the
// patterns of its font fallback queries for the life of the process; that is
// the library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
