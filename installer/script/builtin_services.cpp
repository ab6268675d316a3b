#include "installer/script/builtin_services.h"

#include <cstdarg>
#include <cstdio>

void BuiltinServices::reportDetails(const char* format, ...) {
    // Arguments are values of at most 1023 characters; vsnprintf cuts the line at the buffer.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    report(line);
}
