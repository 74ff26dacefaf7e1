/*
 * Turns the sports camera's JSON reports into plain structs, and a number of megabytes into the
 * text of a card label. Both parsers give nullopt when the report's object is missing or is no
 * dictionary; the mode parser also demands a "Ret" of 100, which the battery parser does not look
 * at. The battery parser reads the free space as hexadecimal and hands it to SportsSizeText, and a
 * bad space value costs just that text, not the whole report.
 */
#include "app/sports/SportsReports.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/shell/common/XValue.h"

using platform::PValue;

std::optional<SportsOperationMode> ParseSportsOperationMode(const char* json, int keptValue) {
    auto dict = XValue::ToDictionary(json);
    // A missing "Ret" reads as 0 and so counts as a failed report.
    if (!dict || XValue::GetIntValue(&*dict, "Ret", 0) != 100) return std::nullopt;
    const PValue* mode = XValue::GetObjValue(dict, "NetWork.OperationMode");
    if (!mode || mode->type() != PValue::Type::Dict) return std::nullopt;
    SportsOperationMode out;
    out.opMode = XValue::GetIntValue(mode, "OpMode", 0);
    out.opStatus = XValue::GetIntValue(mode, "OpStatus", 0) != 0;
    // Find tells an absent or null "OpValue" from a real 0, which a plain read with a default
    // could not.
    const PValue* value = mode->Find("OpValue");
    out.hasValue = value && !value->IsNone();
    out.opValue = out.hasValue ? XValue::GetIntValue(mode, "OpValue", keptValue) : keptValue;
    return out;
}

std::string SportsSizeText(const std::string& idle, double mb) {
    char text[64];
    // Examples: 0.5 gives "512K", 700 gives "700M" and 1536 gives "1.50G"; the K and M forms cut
    // the fraction off, so 1023.9 reads "1023M".
    if (mb < 1)
        std::snprintf(text, sizeof text, "%dK", static_cast<int>(mb * 1024));
    else if (mb < 1024)
        std::snprintf(text, sizeof text, "%dM", static_cast<int>(mb));
    else
        std::snprintf(text, sizeof text, "%.2fG", mb / 1024);
    return idle + text;
}

std::optional<SportsBatteryReport> ParseSportsBatteryReport(const char* json, const std::string& idle) {
    auto dict = XValue::ToDictionary(json);
    const PValue* report = XValue::GetObjValue(dict, "Dev.ElectCapacity");
    if (!report || report->type() != PValue::Type::Dict) return std::nullopt;
    SportsBatteryReport out;
    // Level 7 when the report has none.
    const PValue* percent = report->Find("percent");
    out.level = percent && !percent->IsNone() ? XValue::GetIntValue(report, "percent", 7) : 7;
    out.charging = XValue::GetIntValue(report, "electable");
    const PValue session = XValue::GetStrValue(dict ? &*dict : nullptr, "SessionID");
    if (session.type() == PValue::Type::String) out.session = session.Bytes();
    const PValue freeValue = XValue::GetStrValue(report, "freecapacity");
    const std::string free = freeValue.type() == PValue::Type::String ? freeValue.Bytes() : "";
    // Level, charging flag and session are already filled in, so this return and the next one lose
    // nothing but the size text.
    if (free.empty() || free.size() > 32) return out;
    // Hexadecimal megabytes; a text that is no such number gives no size.
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    const unsigned long long mb = std::strtoull(free.c_str(), &end, 16);
    // strtoull accepts a minus sign and wraps the value round, hence the test of the first
    // character. "7A8" passes as 1960 MB and becomes "1.91G"; "7A8 MB" fails because end stops at
    // the space.
    if (errno != 0 || !end || *end != 0 || end == free.c_str() || free[0] == '-') return out;
    out.freeText = SportsSizeText(idle, static_cast<double>(mb));
    return out;
}
