/*
 * Builds the JSON command texts as strings and sends nothing. The snap, WDR and clock formatters
 * all end in one helper that prints into a buffer of a given size and gives no text when the
 * result would be cut. The session text goes between JSON quotes without escaping, so it must have
 * passed the session check first, which lets through only 0x and hexadecimal digits.
 */
#include "app/sports/SportsCommands.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {
// snprintf into |capacity| bytes; nullopt when the text needs more.
template <typename... Args>
std::optional<std::string> Format(size_t capacity, const char* format, Args... args) {
    if (capacity == 0) return std::nullopt;
    std::vector<char> buf(capacity, '\0');
    const int n = std::snprintf(buf.data(), capacity, format, args...);
    // snprintf returns the length the whole text needs without its NUL, so a result equal to
    // capacity is already cut: with 128 bytes, 127 characters pass and 128 are refused.
    if (n < 0 || static_cast<size_t>(n) >= capacity) return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
}
}  // namespace

std::string SportsSessionText(const std::string& session) {
    // 0x1F passes with size 4; 0x alone is too short, and 0X1F fails on the capital X.
    if (session.size() < 3 || session.size() > 10 || session[0] != '0' || session[1] != 'x') return "";
    for (size_t i = 2; i < session.size(); i++)
        if (!std::isxdigit(static_cast<unsigned char>(session[i]))) return "";
    return session;
}

std::optional<std::string> FormatSnapCommand(SnapFunction function, int status, int value,
                                             const std::string& session, size_t capacity) {
    const char* s = session.c_str();
    switch (function) {
        case SnapFunction::kBurst:
            return Format(
                capacity,
                "{\"ManualSnapMode\" : {\"SnapMode\" : 2,\"SnapNumber\" : %d,\"SnapTime\" : 0,"
                "\"SnapStatus\" : 1,\"Value\" : 0},\"Name\" : \"ManualSnapMode\",\"SessionID\" : \"%s\"}",
                value, s);
        // The option goes into both SnapTime and Value: value 5 with status 1 gives SnapTime 5,
        // SnapStatus 1, Value 5.
        case SnapFunction::kTimeLapse:
            return Format(
                capacity,
                "{\"ManualSnapMode\" : {\"SnapMode\" : 0,\"SnapNumber\" : 0,\"SnapTime\" : %d,"
                "\"SnapStatus\" : %d,\"Value\" : %d},\"Name\" : \"ManualSnapMode\",\"SessionID\" : \"%s\"}",
                value, status, value, s);
        case SnapFunction::kRecording:
            return Format(
                capacity,
                "{\"ManualSnapMode\" : {\"SnapMode\" : 4,\"SnapNumber\" : 0,\"SnapTime\" : 0,"
                "\"SnapStatus\" : %d,\"Value\" : %d},\"Name\" : \"ManualSnapMode\",\"SessionID\" : \"%s\"}",
                status, value, s);
        case SnapFunction::kSelfTimer:
            return Format(
                capacity,
                "{\"ManualSnapMode\" : {\"SnapMode\" : 1,\"SnapNumber\" : 0,\"SnapTime\" : %d,"
                "\"SnapStatus\" : 1,\"Value\" : 0},\"Name\" : \"ManualSnapMode\",\"SessionID\" : \"%s\"}",
                value, s);
        case SnapFunction::kSlowMotion:
            return Format(
                capacity,
                "{\"ManualSnapMode\" : {\"SnapMode\" : 5,\"SnapNumber\" : 0,\"SnapTime\" : 0,"
                "\"SnapStatus\" : %d,\"Value\" : %d},\"Name\" : \"ManualSnapMode\",\"SessionID\" : \"%s\"}",
                status, value, s);
        case SnapFunction::kSinglePhoto:
            return Format(capacity,
                          "{\"ManualSnapMode\" : {\"SnapMode\" : 3,\"SnapNumber\" : 0,\"SnapTime\" : 0},"
                          "\"Name\" : \"ManualSnapMode\",\"SessionID\" : \"%s\"}",
                          s);
    }
    return std::nullopt;
}

std::optional<std::string> FormatWdrCommand(int enable, const std::string& session, size_t capacity) {
    // The arguments follow the order of the format, session before enable, not that of the
    // parameters; swapped, %s would read an int as a pointer.
    return Format(capacity, "{\"Name\" : \"WdrConfig\",\"SessionID\" : \"%s\",\"WdrConfig\":{\"Enable\":%d}}",
                  session.c_str(), enable);
}

int SecondsToSystemTime(time_t seconds, SDK_SYSTEM_TIME* out) {
    if (!out) return 0;
    struct tm t {};
    localtime_r(&seconds, &t);
    // struct tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    out->year = t.tm_year + 1900;
    out->month = t.tm_mon + 1;
    out->day = t.tm_mday;
    out->wday = 0;
    out->hour = t.tm_hour;
    out->minute = t.tm_min;
    out->second = t.tm_sec;
    out->isdst = 0;
    return 1;
}

std::string FormatClockCommand(time_t seconds) {
    SDK_SYSTEM_TIME t{};
    SecondsToSystemTime(seconds, &t);
    // With a four-digit year the text is 62 characters, well inside 128 bytes; a refused text
    // would come back empty.
    return Format(128, R"({"Name":"OPTimeSetting","OPTimeSetting":"%04d-%02d-%02d %02d:%02d:%02d"})", t.year,
                  t.month, t.day, t.hour, t.minute, t.second)
        .value_or("");
}
