// The SDK's one log function.
#pragma once

#include <cstdarg>

// Formats a log line; prints it when printing is enabled and hands it to the
// log client. Returns the formatted length, or 0 when the line was dropped.
int XLog(int level, int module, const char* tag, const char* format, ...) __attribute__((format(printf, 4, 5)));
