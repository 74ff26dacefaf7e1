// The sports camera's reports of itself, as it sends them (read or
// uploaded): the battery and card report and the operation mode, and the
// card label's size text.
#pragma once

#include <optional>
#include <string>

// The camera's battery report ("Dev.ElectCapacity", read or uploaded):
// level code ("percent", 7 when absent), charging flag ("electable"), the
// session id, and the card's free space ("freecapacity", hexadecimal
// megabytes) as the card label's size text after |idle|. Null without the
// report's object; no size text when the space is absent or no such number.
struct SportsBatteryReport {
    int level = 7;
    int charging = 0;
    std::optional<std::string> session;
    std::optional<std::string> freeText;
};
std::optional<SportsBatteryReport> ParseSportsBatteryReport(const char* json, const std::string& idle);

// The camera's operation-mode report ("NetWork.OperationMode", read or
// uploaded): only with "Ret" 100 and the object; "OpValue" absent keeps
// |keptValue|.
struct SportsOperationMode {
    int opMode = 0;
    bool opStatus = false;
    int opValue = 0;
    bool hasValue = false;
};
std::optional<SportsOperationMode> ParseSportsOperationMode(const char* json, int keptValue);

// The card label's size text of |mb| megabytes after |idle|: K below 1 MB,
// M below 1024 MB, else G with two decimals.
std::string SportsSizeText(const std::string& idle, double mb);
