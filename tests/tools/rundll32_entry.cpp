// A module with rundll32 entries for the rundll32 test: Record writes its command line, show
// state and whether it got its own module handle to the file named by RUNDLL32_RECORD; Fail
// returns 3.
#include <cstdio>
#include <cstdlib>

#include "platform/com/factory.h"

TOOLKIT_COM_EXPORT int Record(void* parent, void* instance, char* commandLine, int show) {
    const char* path = std::getenv("RUNDLL32_RECORD");
    if (!path) return 1;
    std::FILE* f = std::fopen(path, "w");
    if (!f) return 1;
    std::fprintf(f, "parent=%s instance=%s show=%d line=[%s]\n", parent ? "set" : "none",
                 instance ? "set" : "none", show, commandLine);
    std::fclose(f);
    return 0;
}

TOOLKIT_COM_EXPORT int Fail(void*, void*, char*, int) {
    return 3;
}
