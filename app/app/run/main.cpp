#include "AppRun.h"

// Fontconfig keeps its font lists for the life of the process (pango's font map holds them and is
// never freed): not leaks of ours. Read only by a leak-checking build.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}

int main(int argc, char** argv) { return tessel_run::runApp(argc, argv); }
