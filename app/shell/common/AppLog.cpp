/*
 * Writes each line under one lock, so lines and sink changes never overlap; a sink must not call
 * AppLog or SetAppLogSink, which would wait on that lock.
 */
#include "app/shell/common/AppLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logLock;
std::function<void(const std::string&)> g_sink;
}  // namespace

void AppLog(const std::string& line) {
    std::lock_guard<std::mutex> g(g_logLock);
    if (g_sink)
        g_sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void SetAppLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> g(g_logLock);
    g_sink = std::move(sink);
}
