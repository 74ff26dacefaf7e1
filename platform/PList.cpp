/*
 * Converts PValue trees to and from property lists through libplist, reads and writes files, and
 * packs records into a keyed archive. On reading, a binary list first passes two scans of its raw
 * bytes; libplist then builds its nodes, FromNode copies them into a PValue, and the nodes are
 * freed. On writing, ToNode builds the nodes and libplist turns them into XML or binary bytes.
 * Files are replaced by renaming a finished temporary file. The archive uses the binary form and
 * checks its tag, version and field types when read back.
 */
#include "platform/PList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace platform {

namespace {
// AsArray and AsDict return these by reference for values of another type, so they have to outlast
// the call.
const PValue::Array kEmptyArray;
const PValue::Dict kEmptyDict;
constexpr int kMaxDepth = 64;  // nesting beyond this is not a file of ours
}  // namespace

PValue PValue::Data(std::string bytes) {
    PValue v;
    v.type_ = Type::Data;
    v.s_ = std::move(bytes);
    return v;
}

bool PValue::AsBool() const {
    switch (type_) {
        case Type::Bool:
        case Type::Int:
            return i_ != 0;
        case Type::Real:
            return r_ != 0;
        case Type::String: {
            // Apart from words starting with y or t, a text is true when its first character after
            // blanks, one sign and leading zeros is 1 to 9. So " -07" is true, while "0.5" stops
            // at the point and is false.
            const char* p = s_.c_str();
            while (*p == ' ' || *p == '\t') p++;
            if (!strncasecmp(p, "yes", 3) || !strncasecmp(p, "true", 4)) return true;
            if (*p == 'y' || *p == 'Y' || *p == 't' || *p == 'T') return true;
            if (*p == '+' || *p == '-') p++;
            while (*p == '0') p++;
            return *p >= '1' && *p <= '9';
        }
        default:
            return false;
    }
}

int64_t PValue::AsInt() const {
    switch (type_) {
        case Type::Bool:
        case Type::Int:
            return i_;
        case Type::Real:
            return static_cast<int64_t>(r_);
        case Type::String:
            // Reads the leading number only: "12abc" gives 12, a text without one gives 0, and a
            // number out of range gives the nearest int64_t limit.
            return std::strtoll(s_.c_str(), nullptr, 10);
        default:
            return 0;
    }
}

double PValue::AsReal() const {
    switch (type_) {
        case Type::Bool:
        case Type::Int:
            return static_cast<double>(i_);
        case Type::Real:
            return r_;
        case Type::String:
            return std::strtod(s_.c_str(), nullptr);
        default:
            return 0;
    }
}

std::string PValue::AsString() const {
    switch (type_) {
        case Type::String:
        case Type::Data:
            return s_;
        case Type::Int:
            return std::to_string(i_);
        case Type::Bool:
            return i_ ? "1" : "0";
        case Type::Real: {
            char b[64];
            // Six significant digits are kept, so 1234567.0 becomes "1.23457e+06"; the text is not
            // an exact copy of the number.
            std::snprintf(b, sizeof b, "%g", r_);
            return b;
        }
        default:
            return "";
    }
}

const PValue::Array& PValue::AsArray() const {
    return type_ == Type::Array ? a_ : kEmptyArray;
}
const PValue::Dict& PValue::AsDict() const {
    return type_ == Type::Dict ? d_ : kEmptyDict;
}

PValue::Array& PValue::MutableArray() {
    // A value of another type loses its content and becomes an empty array, so a caller can start
    // filling a None value directly. MutableDict does the same for dictionaries.
    if (type_ != Type::Array) *this = PValue(Array{});
    return a_;
}

PValue::Dict& PValue::MutableDict() {
    if (type_ != Type::Dict) *this = PValue(Dict{});
    return d_;
}

const PValue* PValue::Find(const std::string& key) const {
    if (type_ != Type::Dict) return nullptr;
    auto it = d_.find(key);
    // The pointer leads into this value's own dictionary, so it must not be used after the entry
    // or the whole value has been replaced.
    return it == d_.end() ? nullptr : &it->second;
}

bool PValue::operator==(const PValue& o) const {
    // Values of different types are unequal even where they share a field: Bool true and Int 1
    // both hold 1 in i_ but differ.
    if (type_ != o.type_) return false;
    switch (type_) {
        case Type::None:
            return true;
        case Type::Bool:
        case Type::Int:
            return i_ == o.i_;
        case Type::Real:
            return r_ == o.r_;
        case Type::String:
        case Type::Data:
            return s_ == o.s_;
        case Type::Array:
            return a_ == o.a_;
        case Type::Dict:
            return d_ == o.d_;
    }
    return false;
}

// ---- libplist conversion ----

bool IsUtf8Text(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        // A NUL is valid UTF-8 but is refused here, because the texts and keys that pass are
        // handed to libplist as C strings, which would end at it.
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // C0 and C1 are left out because they could only begin overlong forms. The first byte
        // gives the length and the top bits of the code point.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the following bytes are read, so a sequence cut off at the end is refused
        // without reading past it.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            // Each following byte adds six bits. For E2 82 AC the value goes from 2 to 0x82 to
            // 0x20AC, the euro sign.
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

// A dictionary key must be a text: bytes that are not UTF-8 become U+FFFD
// each, so that the list stays readable in both forms.
std::string KeyText(const std::string& key) {
    if (IsUtf8Text(key)) return key;
    std::string out;
    for (size_t i = 0; i < key.size();) {
        size_t len = 1;
        const unsigned c = static_cast<unsigned char>(key[i]);
        // The first byte only suggests a length; IsUtf8Text on that slice decides whether the
        // bytes are kept.
        if (c >= 0xC2 && c <= 0xF4) len = c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
        if (c != 0 && i + len <= key.size() && IsUtf8Text(key.substr(i, len))) {
            out += key.substr(i, len);
            i += len;
        } else {
            // A NUL is dropped without a replacement. Moving on by one byte, not by the suggested
            // length, saves sound text after a broken start: C3 41 becomes U+FFFD followed by "A".
            if (c != 0) out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

plist_t ToNode(const PValue& v) {
    switch (v.type()) {
        case PValue::Type::None:
            // None has no node, so the array and dictionary cases below leave such entries out. In
            // an array the later elements move up by one place.
            return nullptr;
        case PValue::Type::Bool:
            return plist_new_bool(v.AsBool() ? 1 : 0);
        case PValue::Type::Int:
            // A negative number goes out as its two's complement bits, -1 as 18446744073709551615;
            // the cast for PLIST_UINT in FromNode is the reverse of this one.
            return plist_new_uint(static_cast<uint64_t>(v.AsInt()));
        case PValue::Type::Real:
            return plist_new_real(v.AsReal());
        case PValue::Type::String:
            // Bytes that are no UTF-8 text (a device's GB 2312 name, a NUL)
            // would be mangled in a binary list and make an XML list that
            // other readers refuse: they are kept as they are, as data.
            if (!IsUtf8Text(v.Bytes())) return plist_new_data(v.Bytes().data(), v.Bytes().size());
            return plist_new_string(v.Bytes().c_str());
        case PValue::Type::Data:
            return plist_new_data(v.Bytes().data(), v.Bytes().size());
        case PValue::Type::Array: {
            // The container takes over each node put into it, so freeing the root frees the whole
            // tree. The same holds for dictionaries.
            plist_t a = plist_new_array();
            for (auto& e : v.AsArray())
                if (plist_t n = ToNode(e)) plist_array_append_item(a, n);
            return a;
        }
        case PValue::Type::Dict: {
            plist_t d = plist_new_dict();
            for (auto& [k, e] : v.AsDict())
                if (plist_t n = ToNode(e)) plist_dict_set_item(d, KeyText(k).c_str(), n);
            return d;
        }
    }
    return nullptr;
}

bool FromNode(plist_t n, PValue* out, int depth) {
    // The top value has depth 0, so depth 64 is the last one accepted. Going deeper fails the
    // whole read instead of cutting the tree short, and bounds the recursion.
    if (!n || depth > kMaxDepth) return false;
    switch (plist_get_node_type(n)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(n, &b);
            *out = PValue(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(n, &u);
            *out = PValue(static_cast<int64_t>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(n, &d);
            *out = PValue(d);
            return true;
        }
        case PLIST_STRING: {
            // Not plist_get_string_val: it asserts that the text has no NUL
            // within its length, which a damaged binary list breaks. The text
            // ends at its first NUL, as that call would give it.
            uint64_t len = 0;
            const char* s = plist_get_string_ptr(n, &len);
            *out = PValue(s ? std::string(s, strnlen(s, len)) : std::string());
            return true;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t len = 0;
            plist_get_data_val(n, &d, &len);
            *out = PValue::Data(std::string(d ? d : "", d ? len : 0));
            // libplist hands out its own allocated copy of the data, which is released once the
            // bytes are in the PValue.
            std::free(d);
            return true;
        }
        case PLIST_DATE: {
            // PValue has no date type, so a date is read as a Real and would be written back as a
            // real number, not as a date.
            int32_t sec = 0, usec = 0;
            plist_get_date_val(n, &sec, &usec);
            *out = PValue(static_cast<double>(sec) + usec / 1e6);  // seconds since 2001-01-01
            return true;
        }
        case PLIST_ARRAY: {
            PValue::Array a;
            uint32_t count = plist_array_get_size(n);
            for (uint32_t i = 0; i < count; i++) {
                PValue e;
                // One unreadable element fails the whole array, so a caller never gets a list with
                // elements silently missing.
                if (!FromNode(plist_array_get_item(n, i), &e, depth + 1)) return false;
                a.push_back(std::move(e));
            }
            *out = PValue(std::move(a));
            return true;
        }
        case PLIST_DICT: {
            PValue::Dict d;
            plist_dict_iter it = nullptr;
            // libplist allocates the iterator, and it has to be freed on both ways out of the loop
            // below.
            plist_dict_new_iter(n, &it);
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(n, it, &key, &val);
                // A null value marks the end of the dictionary.
                if (!val) {
                    std::free(key);
                    break;
                }
                PValue e;
                bool ok = key && FromNode(val, &e, depth + 1);
                if (ok) d[key] = std::move(e);
                // The key is an allocated copy too. It is freed only after the map has made its
                // own string from it, and on failure as well.
                std::free(key);
                if (!ok) {
                    std::free(it);
                    return false;
                }
            }
            std::free(it);
            *out = PValue(std::move(d));
            return true;
        }
        default:
            return false;
    }
}

// Lets a unique_ptr own a tree by its root, which works because plist_t is a plain void pointer.
struct NodeFree {
    void operator()(plist_t n) const {
        if (n) plist_free(n);
    }
};
using Node = std::unique_ptr<void, NodeFree>;

// A big-endian unsigned number of |size| bytes.
uint64_t BigEndian(const uint8_t* p, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | p[i];
    return v;
}

// Whether a binary list has a text object (ASCII or UTF-16) with a NUL
// within its length. libplist asserts, ending the program, when it hands
// out such a text or key, so a list holding one is refused as damaged.
// Objects too malformed to measure are left to libplist to refuse.
bool BinaryTextHoldsNul(const std::string& bytes) {
    const size_t n = bytes.size();
    // The shortest list considered has the 8-byte header and the 32-byte trailer; below that the
    // trailer pointer would start before the data.
    if (n < 8 + 32) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* trailer = p + n - 32;
    // In the trailer, byte 6 is the width of an offset and byte 7 the width of a reference. The
    // object count, the top object's number and the offset table's position follow as 8-byte
    // numbers at 8, 16 and 24.
    const int offsetSize = trailer[6];
    const uint64_t count = BigEndian(trailer + 8, 8);
    const uint64_t table = BigEndian(trailer + 24, 8);
    // Dividing the room left, instead of multiplying the count, keeps a huge count from
    // overflowing. Once this has passed, every table entry read below lies within the bytes.
    if (offsetSize < 1 || offsetSize > 8 || table >= n || count > (n - table) / offsetSize) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = BigEndian(p + table + i * offsetSize, offsetSize);
        if (at >= n) continue;
        const int kind = p[at] >> 4;
        // The high half of an object's first byte is its kind: 5 is ASCII text, 6 is UTF-16 text.
        if (kind != 5 && kind != 6) continue;
        uint64_t length = p[at] & 0x0F;
        uint64_t text = at + 1;
        // A low half of F means that the length follows as an integer object, whose own low half
        // is the power of two of its size in bytes. For 5F 10 14 the size is 1, the length 20, and
        // the text starts three bytes after the object's start.
        if (length == 0x0F) {
            if (text >= n || (p[text] >> 4) != 1) continue;
            const int size = 1 << (p[text] & 0x0F);
            if (size > 8 || text + 1 + size > n) continue;
            length = BigEndian(p + text + 1, size);
            text += 1 + size;
        }
        // The length of a UTF-16 text counts two-byte units. Only a unit with both bytes zero is a
        // NUL, since 00 41 is an ordinary "A".
        const uint64_t unit = kind == 6 ? 2 : 1;
        if (length > (n - text) / unit) continue;
        for (uint64_t k = 0; k < length; ++k) {
            const uint8_t* u = p + text + k * unit;
            if (u[0] == 0 && (unit == 1 || u[1] == 0)) return true;
        }
    }
    return false;
}

// Whether a binary list would give more values than |limit| once read.
// Objects are stored once and referred to by number, and the reader makes a
// value for every reference: a list of a few hundred bytes whose arrays each
// refer twice to the next one stands for billions of values. Counted with a
// note per object, so the count costs no more than the list's size.
bool BinaryExpandsBeyond(const std::string& bytes, uint64_t limit) {
    const size_t n = bytes.size();
    if (n < 8 + 32) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* trailer = p + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const uint64_t count = BigEndian(trailer + 8, 8);
    const uint64_t top = BigEndian(trailer + 16, 8);
    const uint64_t table = BigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table >= n ||
        count > (n - table) / offsetSize || top >= count)
        return false;  // libplist refuses these itself

    // The references of object |i| (empty for anything but arrays and dictionaries).
    auto refs = [&](uint64_t i, std::vector<uint64_t>* out) {
        out->clear();
        const uint64_t at = BigEndian(p + table + i * offsetSize, offsetSize);
        if (at >= n) return;
        const int kind = p[at] >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return;
        uint64_t length = p[at] & 0x0F;
        uint64_t ref = at + 1;
        if (length == 0x0F) {
            if (ref >= n || (p[ref] >> 4) != 1) return;
            const int size = 1 << (p[ref] & 0x0F);
            if (size > 8 || ref + 1 + size > n) return;
            length = BigEndian(p + ref + 1, size);
            ref += 1 + size;
        }
        // A dictionary holds its key references and then as many value references, so a length of
        // 3 means 6 references.
        const uint64_t total = kind == 0xD ? length * 2 : length;
        // The test of |length| comes first because doubling a huge length can wrap |total| round
        // to a small number. What passes fits in the bytes after |ref|, so the vector cannot grow
        // past the list's own size.
        if (length > n || total > (n - ref) / refSize) return;
        for (uint64_t k = 0; k < total; ++k) out->push_back(BigEndian(p + ref + k * refSize, refSize));
    };

    // Values per object, worked out depth first without recursion; a cycle
    // (which the reader refuses too) counts as too many.
    constexpr uint64_t kUnknown = 0, kBusy = UINT64_MAX;
    // Zero can stand for "not counted yet" because a finished object counts at least itself. An
    // array that refers twice to one text has the value 1 + 1 + 1 = 3.
    std::vector<uint64_t> values(count, kUnknown);
    struct Frame {
        uint64_t object;
        std::vector<uint64_t> refs;
        size_t next = 0;
        uint64_t sum = 1;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{top, {}});
    refs(top, &stack.back().refs);
    values[top] = kBusy;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.refs.size()) {
            const uint64_t child = f.refs[f.next];
            if (child >= count) {
                ++f.next;  // a dangling reference: left to the reader to refuse
                continue;
            }
            // A busy object is still on the stack, so reaching it again means that it contains
            // itself.
            if (values[child] == kBusy) return true;
            if (values[child] == kUnknown) {
                values[child] = kBusy;
                // The parent's position is not advanced here; that happens when the child is
                // popped. Its reference |f| must not be used after the push, which may move the
                // frames.
                Frame next{child, {}};
                refs(child, &next.refs);
                stack.push_back(std::move(next));
                continue;
            }
            // An object met again adds its noted count without another walk. In a chain of arrays
            // that each refer twice to the next, the counts run 1, 3, 7 and so on; a 200-byte list
            // has the limit 464, so the ninth count, 511, ends the scan.
            f.sum += values[child];
            ++f.next;
            if (f.sum > limit) return true;
            continue;
        }
        values[f.object] = f.sum;
        const uint64_t done = f.sum;
        stack.pop_back();
        if (!stack.empty()) {
            Frame& parent = stack.back();
            // Adds the finished child to the object that led to it and moves that object on to its
            // next reference.
            parent.sum += done;
            ++parent.next;
            if (parent.sum > limit) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<PValue> ParsePlist(const std::string& bytes) {
    // libplist takes the length as a 32-bit number, so a longer input would be cut by the casts
    // below.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    if (bytes.size() >= 8 && bytes.compare(0, 8, "bplist00") == 0) {
        // Both scans have to run before plist_from_bin: a NUL in a text could end the program
        // there, and an expanding list would use up memory while it is being read.
        if (BinaryTextHoldsNul(bytes)) return std::nullopt;
        // Lists we write give at most one value per reference they hold.
        if (BinaryExpandsBeyond(bytes, 2 * static_cast<uint64_t>(bytes.size()) + 64)) return std::nullopt;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    // Takes ownership before any check, so the tree is freed on every return, including when
    // FromNode fails halfway.
    Node hold(root);
    PValue v;
    if (!root || !FromNode(root, &v, 0)) return std::nullopt;
    return v;
}

std::string ToXmlPlist(const PValue& v) {
    // None has no node, so at the top it is written as an empty dictionary, and reading it back
    // gives a Dict, not None.
    Node n(ToNode(v.IsNone() ? PValue(PValue::Dict{}) : v));
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_xml(n.get(), &out, &len);
    std::string s(out ? out : "", out ? len : 0);
    plist_to_xml_free(out);
    return s;
}

std::string ToBinaryPlist(const PValue& v) {
    // As in ToXmlPlist, a None at the top becomes an empty dictionary.
    Node n(ToNode(v.IsNone() ? PValue(PValue::Dict{}) : v));
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_bin(n.get(), &out, &len);
    // The length is passed explicitly because a binary list contains zero bytes, at which a plain
    // C string would end.
    std::string s(out ? out : "", out ? len : 0);
    plist_to_bin_free(out);
    return s;
}

// ---- files ----

std::optional<std::string> ReadFile(const std::string& path) {
    // Reading goes on until the end is reported and does not rely on a file size, so it also works
    // for kernel files such as /proc/net/route, which report a size of zero.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string s;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // An error partway drops what was read so far; a caller gets the whole content or nullopt.
        // An empty file gives an empty string.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return s;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%016llx", static_cast<unsigned long long>(rng()));
    // The temporary file lies beside the target so that the rename stays within one file system
    // and replaces the target in one step.
    const std::string tmp = path + suffix;
    // O_EXCL makes a name already taken fail the call, so an existing file is never written over
    // here.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked for
    size_t off = 0;
    bool ok = true;
    while (off < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from |off| until all are
        // out. A call interrupted by a signal is repeated.
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        off += static_cast<size_t>(n);
    }
    // The data is flushed before the rename; otherwise a crash could leave the new name on a file
    // whose content had not reached the disk.
    if (ok && ::fsync(fd) != 0) ok = false;
    // Closed in every case, and its result counts because a write error may be reported only here.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed, and the target keeps its former content.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

std::optional<PValue> ReadPlistFile(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes) return std::nullopt;
    // Nullopt covers both a file that cannot be read and one that is no property list. Either form
    // is accepted, since ParsePlist tells them apart by the first eight bytes.
    return ParsePlist(*bytes);
}

bool WritePlistFile(const std::string& path, const PValue& v, unsigned mode) {
    return WriteFileAtomically(path, ToXmlPlist(v), mode);
}

// ---- keyed archive ----

namespace {
const char* const kArchiver = "BrindleKeyedArchive";
}

// Each record becomes a dictionary with its class name and its fields, kept in order under
// "$objects". A field that is None is not stored, because ToNode leaves it out.
std::string ArchiveRecords(const std::vector<ArchivedRecord>& records) {
    PValue::Array objects;
    for (auto& r : records)
        objects.push_back(PValue(PValue::Dict{{"$class", r.className}, {"fields", r.fields}}));
    // UnarchiveRecords accepts only this tag and version 1, so a change to either has to be made
    // in both functions.
    PValue root(PValue::Dict{{"$archiver", kArchiver}, {"$version", 1}, {"$objects", std::move(objects)}});
    return ToBinaryPlist(root);
}

std::optional<std::vector<ArchivedRecord>> UnarchiveRecords(const std::string& bytes) {
    auto v = ParsePlist(bytes);
    if (!v || v->type() != PValue::Type::Dict) return std::nullopt;
    const PValue* archiver = v->Find("$archiver");
    const PValue* version = v->Find("$version");
    const PValue* objects = v->Find("$objects");
    if (!archiver || archiver->type() != PValue::Type::String || archiver->Bytes() != kArchiver)
        return std::nullopt;
    // The type is checked before the number because AsInt would also turn a Bool or a text into 1.
    if (!version || version->type() != PValue::Type::Int || version->AsInt() != 1) return std::nullopt;
    if (!objects || objects->type() != PValue::Type::Array) return std::nullopt;
    std::vector<ArchivedRecord> out;
    // One malformed record refuses the whole archive, so callers never see a partial list. An
    // element that is no dictionary needs no check of its own: Find returns null for it.
    for (auto& o : objects->AsArray()) {
        const PValue* cls = o.Find("$class");
        const PValue* fields = o.Find("fields");
        // Class names are ours: plain texts.
        if (!cls || cls->type() != PValue::Type::String || !IsUtf8Text(cls->Bytes()) || !fields ||
            fields->type() != PValue::Type::Dict)
            return std::nullopt;
        out.push_back(ArchivedRecord{cls->Bytes(), fields->AsDict()});
    }
    return out;
}

}  // namespace platform
