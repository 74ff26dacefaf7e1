// Property-list values, XML and binary property lists (libplist), atomic
// file writes and the keyed archive of plain records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class PValue {
public:
    enum class Type { None, Bool, Int, Real, String, Data, Array, Dict };
    using Array = std::vector<PValue>;
    using Dict = std::map<std::string, PValue>;

    PValue() = default;
    PValue(bool v) : type_(Type::Bool), i_(v) {}
    PValue(int v) : type_(Type::Int), i_(v) {}
    PValue(int64_t v) : type_(Type::Int), i_(v) {}
    PValue(double v) : type_(Type::Real), r_(v) {}
    PValue(std::string v) : type_(Type::String), s_(std::move(v)) {}
    PValue(const char* v) : type_(Type::String), s_(v ? v : "") {}
    PValue(Array v) : type_(Type::Array), a_(std::move(v)) {}
    PValue(Dict v) : type_(Type::Dict), d_(std::move(v)) {}
    static PValue Data(std::string bytes);

    Type type() const { return type_; }
    bool IsNone() const { return type_ == Type::None; }

    // Tolerant readings: a number from a text takes its leading number, a
    // Boolean from a text is true for YES/TRUE (any case) or a leading
    // non-zero digit; other kinds give 0, false or the empty text.
    bool AsBool() const;
    int64_t AsInt() const;
    double AsReal() const;
    // Texts and data give their bytes, numbers their decimal form; others "".
    // (A text that was no UTF-8 is written as data and reads back as such.)
    std::string AsString() const;
    const std::string& Bytes() const { return s_; }  // Data and String
    const Array& AsArray() const;
    const Dict& AsDict() const;
    Array& MutableArray();
    Dict& MutableDict();
    // Member of a dictionary, or null.
    const PValue* Find(const std::string& key) const;

    bool operator==(const PValue& o) const;
    bool operator!=(const PValue& o) const { return !(*this == o); }

private:
    Type type_ = Type::None;
    int64_t i_ = 0;
    double r_ = 0;
    std::string s_;
    Array a_;
    Dict d_;
};

// An XML or binary property list; nullopt when the bytes are neither.
std::optional<PValue> ParsePlist(const std::string& bytes);
// The writers keep a text that is not UTF-8 (or holds a NUL) as data, with
// its bytes unchanged; a dictionary key that is not UTF-8 has each stray
// byte replaced by U+FFFD.
std::string ToXmlPlist(const PValue& v);
std::string ToBinaryPlist(const PValue& v);
// Whether |s| is UTF-8 text without NUL (no overlong forms nor surrogates).
bool IsUtf8Text(const std::string& s);

std::optional<std::string> ReadFile(const std::string& path);
// Writes a temporary file beside |path| with |mode|, flushes it and renames
// it over |path|: readers see the old or the new content, never a part.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode = 0644);
std::optional<PValue> ReadPlistFile(const std::string& path);
bool WritePlistFile(const std::string& path, const PValue& v, unsigned mode = 0644);

// Keyed archive of plain records: each record is a class name and a
// dictionary of property-list values.
struct ArchivedRecord {
    std::string className;
    PValue::Dict fields;
    bool operator==(const ArchivedRecord& o) const { return className == o.className && fields == o.fields; }
};
std::string ArchiveRecords(const std::vector<ArchivedRecord>& records);
// nullopt for bytes that are not such an archive.
std::optional<std::vector<ArchivedRecord>> UnarchiveRecords(const std::string& bytes);

}  // namespace platform
