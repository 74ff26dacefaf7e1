/*
 * Maps the application's folders, resources and settings onto plain files. A sandbox builds its
 * folder tree on construction and keeps whether that worked. A bundle reads its property list once
 * and looks on the disk for the rest, except for strings tables, which it caches. User defaults
 * load their file on construction, change in memory and are written back only by Synchronize;
 * their typed getters go through ObjectForKey, which takes the lock, so they must not hold it
 * themselves.
 */
#include "platform/Storage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/Context.h"

namespace platform {

// Climbs until it meets a path that exists, then creates folders on the way back: with only /a
// present, /a/b/c first makes /a/b and then itself. An existing entry that is no directory gives
// false.
bool MakeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash), mode)) return false;
    // Something else may create the folder between the stat and the mkdir, so EEXIST is no failure
    // here; the last stat decides whether a directory is there.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- sandbox ----

Sandbox::Sandbox(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    // mkdir is subject to the umask and an existing folder keeps its old mode, so chmod sets the
    // root to exactly 0700.
    ok_ = MakeDirs(root_, 0700) && ::chmod(root_.c_str(), 0700) == 0;
    // MakeDirs stands left of the && so that the remaining folders are still tried after one has
    // failed.
    for (const std::string& d : {Documents(), Library(), Caches(), Preferences(), Tmp()})
        ok_ = MakeDirs(d, 0700) && ok_;
}

Sandbox& Sandbox::Current() {
    return context::Box();
}

// ---- bundle ----

namespace {
// Resource names come from code, but never let one leave the bundle.
bool PlainName(const std::string& s) {
    // An empty string passes, because type and lproj may be empty; PathForResource tests the
    // resource name for that itself.
    return s.find('/') == std::string::npos && s != ".." && s != "." && s.find('\0') == std::string::npos;
}
bool IsFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

Bundle::Bundle(std::string path) : path_(std::move(path)) {
    if (auto v = ReadPlistFile(path_ + "/Info.plist"); v && v->type() == PValue::Type::Dict) info_ = *v;
}

Bundle& Bundle::Main() {
    return context::MainBundle();
}

std::string Bundle::Identifier() const {
    const PValue* v = info_.Find("CFBundleIdentifier");
    return v ? v->AsString() : "";
}

std::string Bundle::Version() const {
    const PValue* v = info_.Find("CFBundleVersion");
    return v ? v->AsString() : "";
}

std::string Bundle::PathForResource(const std::string& name, const std::string& type,
                                    const std::string& lproj) const {
    if (path_.empty() || name.empty() || !PlainName(name) || !PlainName(type) || !PlainName(lproj)) return "";
    std::string p = path_;
    if (!lproj.empty()) p += "/" + lproj + ".lproj";
    p += "/" + name;
    if (!type.empty()) p += "." + type;
    return IsFile(p) ? p : "";
}

std::vector<std::string> Bundle::Localizations() const {
    std::vector<std::string> out;
    DIR* d = ::opendir(path_.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        const std::string ext = ".lproj";
        if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
            out.push_back(n.substr(0, n.size() - ext.size()));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string Bundle::PreferredLocalization(const std::vector<std::string>& languages) const {
    const std::vector<std::string> have = Localizations();
    auto has = [&](const std::string& l) { return std::find(have.begin(), have.end(), l) != have.end(); };
    // One language is shortened to its end before the next is tried: for fr-CA then en, with
    // folders en and fr, the answer is fr.
    for (std::string l : languages) {
        while (!l.empty()) {
            if (has(l)) return l;
            const size_t dash = l.find_last_of('-');
            l = dash == std::string::npos ? "" : l.substr(0, dash);
        }
    }
    if (const PValue* v = info_.Find("CFBundleDevelopmentRegion"); v && has(v->AsString()))
        return v->AsString();
    if (has("en")) return "en";
    return have.empty() ? "" : have.front();
}

std::string Bundle::LocalizedString(const std::string& key, const std::string& fallback,
                                    const std::string& table, const std::string& lproj) const {
    const std::string name = table.empty() ? "Localizable" : table;
    const std::string id = lproj + "/" + name;
    std::lock_guard<std::mutex> g(m_);
    auto it = tables_.find(id);
    // A table that is missing or no dictionary is cached too, as an empty value, so the disk is
    // tried once per id and later changes to the file go unseen.
    if (it == tables_.end()) {
        PValue t;
        std::string p = PathForResource(name, "strings", lproj);
        if (!p.empty())
            if (auto v = ReadPlistFile(p); v && v->type() == PValue::Type::Dict) t = *v;
        it = tables_.emplace(id, std::move(t)).first;
    }
    if (const PValue* v = it->second.Find(key); v && v->type() == PValue::Type::String) return v->Bytes();
    return fallback.empty() ? key : fallback;
}

// ---- user defaults ----

UserDefaults::UserDefaults(std::string file, PValue::Dict registered)
    : file_(std::move(file)), registered_(std::move(registered)) {
    const std::optional<std::string> bytes = ReadFile(file_);
    if (!bytes || bytes->empty()) return;
    if (auto v = ParsePlist(*bytes); v && v->type() == PValue::Type::Dict) {
        values_ = v->AsDict();
        return;
    }
    // A damaged file is kept aside for a person to look at, not written over
    // by the next Synchronize.
    ::rename(file_.c_str(), (file_ + ".unreadable").c_str());
}

UserDefaults& UserDefaults::Standard() {
    return context::Defaults();
}

// A set value hides the registered one, and the result is copied while the lock is held.
PValue UserDefaults::ObjectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> g(m_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return PValue();
}

std::optional<std::string> UserDefaults::StringForKey(const std::string& key) const {
    PValue v = ObjectForKey(key);
    switch (v.type()) {
        case PValue::Type::String:
        case PValue::Type::Data:  // a text that was no UTF-8 when written
        case PValue::Type::Int:
        case PValue::Type::Real:
        case PValue::Type::Bool:
            return v.AsString();
        default:
            return std::nullopt;
    }
}

bool UserDefaults::BoolForKey(const std::string& key) const {
    return ObjectForKey(key).AsBool();
}
int64_t UserDefaults::IntegerForKey(const std::string& key) const {
    return ObjectForKey(key).AsInt();
}
double UserDefaults::DoubleForKey(const std::string& key) const {
    return ObjectForKey(key).AsReal();
}
PValue::Array UserDefaults::ArrayForKey(const std::string& key) const {
    return ObjectForKey(key).AsArray();
}

void UserDefaults::SetObject(const std::string& key, PValue value) {
    std::lock_guard<std::mutex> g(m_);
    // Removing erases only the set value, so a registered default shows through again. The erase
    // stands before the || so that it runs even when dirty_ is already true.
    if (value.IsNone())
        dirty_ = values_.erase(key) > 0 || dirty_;
    else
        values_[key] = std::move(value), dirty_ = true;
}

void UserDefaults::RegisterDefaults(const PValue::Dict& d) {
    std::lock_guard<std::mutex> g(m_);
    // Registering leaves dirty_ alone and Synchronize writes only values_, so these entries last
    // no longer than this object.
    for (auto& [k, v] : d) registered_[k] = v;
}

bool UserDefaults::Synchronize() {
    std::lock_guard<std::mutex> g(m_);
    if (!dirty_) return true;
    // A failed write leaves dirty_ set, so the next call tries again.
    if (!WritePlistFile(file_, PValue(values_), 0600)) return false;
    dirty_ = false;
    return true;
}

}  // namespace platform
