// The local album's lists: media file names read as days and times, the
// size texts, and the three kinds of media listed from their folders and
// grouped by day. Pure helpers; the album screen keeps the lists.
//
// A listed file belongs to an album list only when it lies directly in its
// kind's folder under its own name, so a list's names and paths always come
// from the same entries: index i of one is index i of the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace album {

// Names are counted in characters (UTF-8 code points).
size_t NameLength(const std::string& name);
// Characters [from, from + count) of |name| ("" past its end).
std::string NameChars(const std::string& name, size_t from, size_t count);
// Characters 0-9 ("yyyy-MM-dd"); "" for a name of 10 characters or fewer,
// which belongs to no day.
std::string DayKey(const std::string& name);
// "HH:mm" from characters 11-12 and 14-15 when the name is longer than 16
// characters, else "".
std::string TileTime(const std::string& name);
// The mark of a recorded video: "剪切" (cut) for a name holding "*", else
// "合成" (joined) for one holding "hc", else "".
std::string StyleText(const std::string& name);
// "1KB" below 1024 bytes, else "%0.2fKB", "%0.2fMB" or "%0.2fGB" by steps of
// 1024, computed in single precision.
std::string SizeText(int64_t bytes);
// The original-video row's detail: day, "HH:mm:ss" and size, or the day and
// size alone for a name too short to hold a time.
std::string DetailText(const std::string& name, const std::string& sizeText);
// The file's size in bytes; 0 when it does not exist.
int64_t fileSizeAtPath(const std::string& path);
// A playable video holds at least 2048 bytes (size / 1024, truncated, above 1).
bool checkVideo(const std::string& path);

// |folder| + "/" + |name| for a plain name inside the folder; nullopt for an
// empty name, one holding "/" or a NUL, and "." or "..".
std::optional<std::string> ChildPath(const std::string& folder, const std::string& name);

// One listed file of a kind.
struct Entry {
    std::string name;  // file name
    std::string path;  // folder + "/" + name
};

// The entries of |listing| (full paths) that lie directly in |folder| as
// regular files, sorted by name.
std::vector<Entry> FolderEntries(const std::string& folder, const std::vector<std::string>& listing);

// Positions of |entries| grouped by day key: days ascending (plain string
// order), listing order inside a day; entries without a day are in none.
struct DayGroup {
    std::string day;
    std::vector<size_t> items;
};
std::vector<DayGroup> GroupByDay(const std::vector<Entry>& entries);
// The same groups as the grid shows them: newest day first, each day's
// entries in reverse order.
std::vector<DayGroup> NewestFirst(std::vector<DayGroup> groups);

}  // namespace album
