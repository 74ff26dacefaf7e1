// The application's sandbox folders, its bundle and the user defaults.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PList.h"

namespace platform {

// Creates |path| and its missing parents with |mode|; true when it exists.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

// One root folder (mode 0700) holding Documents, Library (with Caches and
// Preferences) and tmp.
class Sandbox {
public:
    explicit Sandbox(std::string root);
    static Sandbox& Current();
    bool ok() const { return ok_; }
    const std::string& Root() const { return root_; }
    std::string Documents() const { return root_ + "/Documents"; }
    std::string Library() const { return root_ + "/Library"; }
    std::string Caches() const { return root_ + "/Library/Caches"; }
    std::string Preferences() const { return root_ + "/Library/Preferences"; }
    std::string Tmp() const { return root_ + "/tmp"; }

private:
    std::string root_;
    bool ok_ = false;
};

// The application's read-only resources: Info.plist, files and language
// folders "<name>.lproj" with their strings tables.
class Bundle {
public:
    explicit Bundle(std::string path);
    static Bundle& Main();
    const std::string& Path() const { return path_; }
    const PValue& Info() const { return info_; }
    std::string Identifier() const;  // "CFBundleIdentifier"
    std::string Version() const;     // "CFBundleVersion"
    // Path of "name.type" in the bundle (in "<lproj>.lproj" when given), or
    // "" when there is no such file.
    std::string PathForResource(const std::string& name, const std::string& type,
                                const std::string& lproj = "") const;
    // Names of the language folders, without ".lproj", sorted.
    std::vector<std::string> Localizations() const;
    // The language folder the bundle uses for a person who prefers
    // |languages| (first preferred first): the first language that names a
    // folder, or whose part before the last "-" does (repeatedly: "zh-Hans-CN",
    // "zh-Hans", "zh"); otherwise the folder of "CFBundleDevelopmentRegion",
    // else "en", else the first folder; "" when the bundle has none.
    std::string PreferredLocalization(const std::vector<std::string>& languages) const;
    // Text of |key| in the strings table "<table>.strings" (a property-list
    // dictionary) of the language folder; |fallback| when the table has no
    // such entry (the key itself when |fallback| is empty).
    std::string LocalizedString(const std::string& key, const std::string& fallback, const std::string& table,
                                const std::string& lproj) const;

private:
    std::string path_;
    PValue info_;
    mutable std::mutex m_;
    mutable std::map<std::string, PValue> tables_;
};

// The user defaults: a dictionary kept in memory and written to
// Library/Preferences/<bundle id>.plist (mode 0600, atomically) by Synchronize.
// A registration domain answers keys that were never set ("AppleLanguages").
// A file that does not read as a dictionary is set aside as
// "<file>.unreadable" and the defaults start empty.
class UserDefaults {
public:
    UserDefaults(std::string file, PValue::Dict registered);
    static UserDefaults& Standard();

    PValue ObjectForKey(const std::string& key) const;  // None when absent
    // Texts, numbers, and data (a text that was no UTF-8 is written as data).
    std::optional<std::string> StringForKey(const std::string& key) const;
    bool BoolForKey(const std::string& key) const;
    int64_t IntegerForKey(const std::string& key) const;
    double DoubleForKey(const std::string& key) const;
    PValue::Array ArrayForKey(const std::string& key) const;

    void SetObject(const std::string& key, PValue value);  // None removes
    void SetBool(const std::string& key, bool v) { SetObject(key, PValue(v)); }
    void SetInteger(const std::string& key, int64_t v) { SetObject(key, PValue(v)); }
    void SetString(const std::string& key, const std::string& v) { SetObject(key, PValue(v)); }
    void Remove(const std::string& key) { SetObject(key, PValue()); }
    void RegisterDefaults(const PValue::Dict& d);

    // Writes the values when they changed since the last write; false when
    // the file could not be written.
    bool Synchronize();
    const std::string& File() const { return file_; }

private:
    const std::string file_;
    mutable std::mutex m_;
    PValue::Dict values_;
    PValue::Dict registered_;
    bool dirty_ = false;
};

}  // namespace platform
