#include "sdk/runtime/XLog.h"

#include <cstdio>

// Minimal form: prints levels 3 to 6. The log client hand-off and the line
// buffer come with the logging services.
int XLog(int level, int /*module*/, const char* /*tag*/, const char* format, ...) {
    if (level < 3) return 0;
    va_list ap;
    va_start(ap, format);
    char buf[4096];
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (level <= 6) fputs(buf, stdout);
    return n;
}
