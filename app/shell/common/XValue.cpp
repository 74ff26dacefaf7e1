/*
 * Turns JSON text into PValue trees, reads members out of them tolerantly and writes trees back as
 * text. Incoming text passes a UTF-8 check and then the cJSON parser, whose tree is copied
 * recursively into a PValue and freed before the result is returned. The readers send their
 * dictionary pointer through AsDict first, so an absent parent gives the default instead of a
 * crash, and the two-level readers chain GetObjValue with the one-level ones. Both writers share
 * one recursive routine that appends to a single string and differ only in the pretty flag.
 */
#include "app/shell/common/XValue.h"

#include <cjson/cJSON.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "app/shell/common/TextValue.h"
#include "sdk/runtime/XJsonQuote.h"

using platform::PValue;

namespace {

PValue FromCJson(const cJSON* j) {
    if (cJSON_IsBool(j)) return PValue(cJSON_IsTrue(j) != 0);
    if (cJSON_IsNumber(j)) {
        const double d = j->valuedouble;
        // A whole number up to 2^53 in size becomes an Int, the range in which a double holds
        // every integer exactly: 3 and 3.0 both give Int 3, while 3.5 and 1e300 stay Real. The
        // bound also keeps the cast to int64_t defined.
        if (std::floor(d) == d && std::fabs(d) <= 9007199254740992.0) return PValue(static_cast<int64_t>(d));
        return PValue(d);
    }
    if (cJSON_IsString(j)) return PValue(std::string(j->valuestring ? j->valuestring : ""));
    if (cJSON_IsArray(j)) {
        PValue::Array a;
        for (const cJSON* e = j->child; e; e = e->next) a.push_back(FromCJson(e));
        return PValue(std::move(a));
    }
    if (cJSON_IsObject(j)) {
        PValue::Dict d;
        for (const cJSON* e = j->child; e; e = e->next)
            if (e->string) d[e->string] = FromCJson(e);  // a repeated key: the last one holds
        return PValue(std::move(d));
    }
    return PValue();  // null
}

// Folds a null pointer and a value of another type into null, so the readers need one test only.
const PValue* AsDict(const PValue* v) {
    return v && v->type() == PValue::Type::Dict ? v : nullptr;
}

void WriteReal(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    // Without a format argument to_chars gives the shortest text that reads back as the same
    // double, whatever the locale. It writes no terminating zero, hence the append up to r.ptr. A
    // Real 2.0 is written as 2 and so comes back from ToDictionary as an Int.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

void Indent(std::string& out, bool pretty, int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<size_t>(level) * 2, ' ');
}

void Write(std::string& out, const PValue& v, bool pretty, int level) {
    switch (v.type()) {
        case PValue::Type::None:
        case PValue::Type::Data:
            out += "null";
            return;
        case PValue::Type::Bool:
            out += v.AsBool() ? "true" : "false";
            return;
        case PValue::Type::Int:
            out += std::to_string(v.AsInt());
            return;
        case PValue::Type::Real:
            WriteReal(out, v.AsReal());
            return;
        case PValue::Type::String:
            AppendJsonQuoted(out, v.Bytes());
            return;
        case PValue::Type::Array: {
            const auto& a = v.AsArray();
            out += '[';
            for (size_t i = 0; i < a.size(); ++i) {
                if (i) out += ',';
                Indent(out, pretty, level + 1);
                Write(out, a[i], pretty, level + 1);
            }
            // An empty array stays [] even in pretty form; otherwise the bracket gets its own line
            // at the parent's indent.
            if (!a.empty()) Indent(out, pretty, level);
            out += ']';
            return;
        }
        case PValue::Type::Dict: {
            const auto& d = v.AsDict();
            out += '{';
            bool first = true;
            for (const auto& [k, e] : d) {
                if (!first) out += ',';
                first = false;
                Indent(out, pretty, level + 1);
                AppendJsonQuoted(out, k);
                out += pretty ? " : " : ":";
                Write(out, e, pretty, level + 1);
            }
            if (!d.empty()) Indent(out, pretty, level);
            out += '}';
            return;
        }
    }
}

}  // namespace

std::optional<PValue> XValue::ToDictionary(const char* json) {
    if (!json || !shell_common::IsValidUtf8(json)) return std::nullopt;
    const char* end = nullptr;
    // The last argument makes the parse fail when anything but white space follows the value, as
    // in {} x.
    cJSON* j = cJSON_ParseWithOpts(json, &end, 1);
    if (!j) return std::nullopt;
    std::optional<PValue> out;
    if (cJSON_IsObject(j) || cJSON_IsArray(j)) out = FromCJson(j);
    cJSON_Delete(j);
    return out;
}

const PValue* XValue::GetObjValue(const PValue* dict, const std::string& key) {
    dict = AsDict(dict);
    if (!dict) return nullptr;
    const PValue* v = dict->Find(key);
    return v && !v->IsNone() ? v : nullptr;
}

int32_t XValue::IntOf(const PValue& v) {
    switch (v.type()) {
        case PValue::Type::Bool:
            return v.AsBool() ? 1 : 0;
        case PValue::Type::Int:
            // The unsigned casts keep the low 32 bits: 4294967297 gives 1 and 4294967295 gives -1.
            return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.AsInt())));
        case PValue::Type::Real: {
            const double d = std::trunc(v.AsReal());
            // NaN fails both comparisons below and would reach the cast, which is undefined for
            // it.
            if (std::isnan(d)) return 0;
            if (d >= 2147483647.0) return INT32_MAX;
            if (d <= -2147483648.0) return INT32_MIN;
            return static_cast<int32_t>(d);
        }
        case PValue::Type::String:
            return shell_common::IntValue(v.Bytes());
        default:
            return 0;
    }
}

int32_t XValue::GetIntValue(const PValue* dict, const std::string& key, int32_t def) {
    dict = AsDict(dict);
    if (!dict) return def;
    const PValue* v = dict->Find(key);
    // With def 5, an empty object gives 0 here, while a null member gives 5 on the next line.
    if (!v) return 0;
    if (v->IsNone()) return def;
    return IntOf(*v);
}

int32_t XValue::GetIntValue2(const PValue* dict, const std::string& node, const std::string& key,
                             int32_t def) {
    const PValue* n = GetObjValue(dict, node);
    // A node that is there but is not a dictionary, say a number, also ends in def, because
    // GetIntValue turns it away.
    return n ? GetIntValue(n, key, def) : def;
}

PValue XValue::GetStrValue(const PValue* dict, const std::string& key, const PValue& def) {
    dict = AsDict(dict);
    if (!dict) return def;
    const PValue* v = dict->Find(key);
    if (!v) return PValue();
    if (v->IsNone()) return def;
    return *v;
}

PValue XValue::GetStrValue2(const PValue* dict, const std::string& node, const std::string& key,
                            const PValue& def) {
    const PValue* n = GetObjValue(dict, node);
    return n ? GetStrValue(n, key, def) : def;
}

namespace Extention {

std::string dictionaryToJson(const PValue& dict) {
    std::string out;
    Write(out, dict, true, 0);
    return out;
}

std::string dictionaryToJsonWithoutWritingPrettyPrinted(const PValue& dict) {
    std::string out;
    Write(out, dict, false, 0);
    return out;
}

}  // namespace Extention
