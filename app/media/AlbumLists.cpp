/*
 * Turns folder listings into sorted entries and day groups, and file names into the texts shown
 * for them. FolderEntries makes the entries, GroupByDay refers to them by position and NewestFirst
 * reorders only those positions, so groups hold good only for the same unchanged vector. Days and
 * times are cut from fixed character positions and not checked to be digits.
 */
#include "app/media/AlbumLists.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace album {

namespace {

// Byte offset of character |n| of |s| (s.size() past its end).
size_t ByteOffset(const std::string& s, size_t n) {
    size_t i = 0;
    while (i < s.size() && n > 0) {
        // Steps over the lead byte, then over its continuation bytes (10xxxxxx), so a cut does not
        // split a well-formed character.
        i++;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i++;
        n--;
    }
    return i;
}

}  // namespace

size_t NameLength(const std::string& name) {
    size_t n = 0;
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80) n++;
    return n;
}

std::string NameChars(const std::string& name, size_t from, size_t count) {
    const size_t a = ByteOffset(name, from);
    // Both offsets stop at the name's size, so substr cannot throw: from 11 in a name of 5 ASCII
    // characters gives a = b = 5 and "".
    const size_t b = ByteOffset(name, from + count);
    return name.substr(a, b - a);
}

std::string DayKey(const std::string& name) {
    return NameLength(name) > 10 ? NameChars(name, 0, 10) : "";
}

std::string TileTime(const std::string& name) {
    if (NameLength(name) <= 16) return "";
    return NameChars(name, 11, 2) + ":" + NameChars(name, 14, 2);
}

std::string StyleText(const std::string& name) {
    // Tested first, so a name holding both marks counts as cut.
    if (name.find('*') != std::string::npos) return "剪切";
    if (name.find("hc") != std::string::npos) return "合成";
    return "";
}

std::string SizeText(int64_t bytes) {
    const float b = static_cast<float>(bytes);
    char buf[64];
    if (b < 1024) return "1KB";
    // The unit is chosen before rounding: 1536 bytes give "1.50KB", and 1048575 bytes are still
    // below the step and print as "1024.00KB".
    if (b / 1024 < 1024)
        std::snprintf(buf, sizeof buf, "%0.2fKB", static_cast<double>(b / 1024));
    else if (b / (1024.0f * 1024.0f) < 1024)
        std::snprintf(buf, sizeof buf, "%0.2fMB", static_cast<double>(b / (1024.0f * 1024.0f)));
    else
        std::snprintf(buf, sizeof buf, "%0.2fGB", static_cast<double>(b / (1024.0f * 1024.0f * 1024.0f)));
    return buf;
}

std::string DetailText(const std::string& name, const std::string& sizeText) {
    // The seconds are characters 17 and 18, so a full time needs at least 19.
    if (NameLength(name) < 19) return NameChars(name, 0, 10) + "  " + sizeText;
    return NameChars(name, 0, 10) + "  " + NameChars(name, 11, 2) + ":" + NameChars(name, 14, 2) + ":" +
           NameChars(name, 17, 2) + "  " + sizeText;
}

int64_t fileSizeAtPath(const std::string& path) {
    struct stat st;
    // A failed stat reads as size 0, so checkVideo also refuses a missing file.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

bool checkVideo(const std::string& path) {
    return fileSizeAtPath(path) / 1024 > 1;
}

std::optional<std::string> ChildPath(const std::string& folder, const std::string& name) {
    // A "/" would lead into another folder, and a NUL would cut the path short at c_str().
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    return folder + "/" + name;
}

std::vector<Entry> FolderEntries(const std::string& folder, const std::vector<std::string>& listing) {
    std::vector<Entry> out;
    // With the slash, folder "/a/b" does not match "/a/bc/x"; files in deeper folders are refused
    // by ChildPath, as their remainder holds a "/".
    const std::string prefix = folder + "/";
    for (const std::string& path : listing) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string name = path.substr(prefix.size());
        auto child = ChildPath(folder, name);
        struct stat st;
        // lstat does not follow links, so a symbolic link is left out even when it points to a
        // regular file.
        if (!child || ::lstat(child->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({name, *child});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

std::vector<DayGroup> GroupByDay(const std::vector<Entry>& entries) {
    // The map keeps the days in ascending order, and the indexes ascend inside each day.
    std::map<std::string, std::vector<size_t>> days;
    for (size_t i = 0; i < entries.size(); i++) {
        std::string day = DayKey(entries[i].name);
        if (!day.empty()) days[day].push_back(i);
    }
    std::vector<DayGroup> out;
    for (auto& [day, items] : days) out.push_back({day, std::move(items)});
    return out;
}

std::vector<DayGroup> NewestFirst(std::vector<DayGroup> groups) {
    // Days {A: 0, 1}, {B: 2} become {B: 2}, {A: 1, 0}; the indexes still refer to the entries in
    // their first order.
    std::reverse(groups.begin(), groups.end());
    for (auto& g : groups) std::reverse(g.items.begin(), g.items.end());
    return groups;
}

}  // namespace album
