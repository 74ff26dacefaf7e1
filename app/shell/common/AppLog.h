// The application's own log lines (what the screens write for a
// developer): standard error, or a sink that tests install.
#pragma once

#include <functional>
#include <string>

void AppLog(const std::string& line);
// Replaces the output; an empty function restores standard error.
void SetAppLogSink(std::function<void(const std::string&)> sink);
