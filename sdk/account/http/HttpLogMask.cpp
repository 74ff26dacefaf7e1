#include "sdk/account/http/HttpLogMask.h"

#include <cctype>
#include <cstring>

#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XSettings.h"
#include "sdk/runtime/XTextCodec.h"

namespace {

bool IsNameChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || c == '.';
}

bool IsSecretName(const std::string& name) {
    // "ver_code": the verification codes sent to a phone or an e-mail address.
    static const char* kWords[] = {"pass",   "pwd",      "auth",      "token",
                                   "secret", "ver_code", "accesskey", "signature"};
    // Signatures and upload policies of the cloud-storage services.
    static const char* kNames[] = {"sig", "sigstring", "policy"};
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : kWords)
        if (lower.find(w) != std::string::npos) return true;
    for (const char* n : kNames)
        if (lower == n) return true;
    return JsonIsSecretKey(name.c_str());
}

// The end of the JSON array or object that starts at |i| (past its closing
// bracket), or the text's end when it is not closed.
size_t BracketEnd(const std::string& text, size_t i) {
    int depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

bool IsBase64Char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '+' || c == '/' || c == '=';
}

// Replaces runs of 24 or more Base64 characters that mix letters and digits
// (encoded replies, digests, keys) by "***".
std::string MaskBlobs(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        bool letter = false, digit = false;
        while (j < text.size() && IsBase64Char(text[j])) {
            letter |= std::isalpha(static_cast<unsigned char>(text[j])) != 0;
            digit |= std::isdigit(static_cast<unsigned char>(text[j])) != 0;
            ++j;
        }
        if (j - i >= 24 && letter && digit)
            out += "***";
        else
            out.append(text, i, j - i);
        if (j < text.size()) out += text[j];
        i = j + 1;
    }
    return out;
}

std::string MaskFields(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (!IsNameChar(text[i]) || (i > 0 && IsNameChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        size_t nameEnd = i;
        while (nameEnd < n && IsNameChar(text[nameEnd])) ++nameEnd;
        std::string name = text.substr(i, nameEnd - i);
        out.append(text, i, nameEnd - i);
        i = nameEnd;
        if (!IsSecretName(name)) continue;
        // Separator: optional closing quote, blanks, ':' or '=', blanks.
        size_t j = i;
        if (j < n && text[j] == '"') ++j;
        while (j < n && text[j] == ' ') ++j;
        if (j >= n || (text[j] != ':' && text[j] != '=')) continue;
        char sep = text[j++];
        while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
        size_t valStart = j;
        size_t valEnd;
        bool quoted = j < n && text[j] == '"';
        if (j < n && (text[j] == '[' || text[j] == '{')) {
            // A list or object under a secret name goes as a whole.
            valEnd = BracketEnd(text, j);
        } else if (quoted) {
            valStart = j + 1;
            valEnd = valStart;
            while (valEnd < n && text[valEnd] != '"') {
                if (text[valEnd] == '\\' && valEnd + 1 < n) ++valEnd;
                ++valEnd;
            }
        } else {
            // A header line runs to its end; a pair or member to its delimiter.
            bool headerLine =
                sep == ':' && (out.size() == name.size() || out[out.size() - name.size() - 1] == '\n');
            const char* stops = headerLine ? "\r\n" : "&,;}] \t\r\n";
            valEnd = valStart;
            while (valEnd < n && std::strchr(stops, text[valEnd]) == nullptr) ++valEnd;
        }
        if (valEnd == valStart) continue;
        out.append(text, i, valStart - i);
        out += "***";
        i = valEnd;
    }
    return out;
}

// Paths whose first segment after a prefix is a device's auth code: the DSS
// media server's HLS paths "/hls/<dss code>/<serial>/<n>.m3u8" and the alarm
// pictures "/download/<pms code>/<serial>/<id>.jpeg". A segment counts only
// when another one follows it.
std::string MaskPathCodes(const std::string& text, const char* prefix) {
    const size_t prefixLen = strlen(prefix);
    std::string out;
    size_t i = 0;
    for (size_t at; (at = text.find(prefix, i)) != std::string::npos;) {
        const size_t begin = at + prefixLen;
        size_t end = begin;
        while (end < text.size() && text[end] != '/' && text[end] != ' ' && text[end] != '\r' &&
               text[end] != '\n')
            ++end;
        out.append(text, i, begin - i);
        if (end < text.size() && text[end] == '/' && end > begin)
            out += "***";
        else
            out.append(text, begin, end - begin);
        i = end;
    }
    out.append(text, i, std::string::npos);
    return out;
}

std::string MaskHlsCodes(const std::string& text) {
    return MaskPathCodes(MaskPathCodes(text, "/hls/"), "/download/");
}

// Replaces every occurrence of the built-in credentials of the settings
// (sent where no field name tells they are secret, such as the file-storage
// credential in "uuid") by "***".
std::string MaskCredentials(std::string text) {
    const std::string& credential = DeploySettings().cfsCredential;
    if (credential.size() < 4) return text;
    for (size_t at = text.find(credential); at != std::string::npos; at = text.find(credential, at + 3))
        text.replace(at, credential.size(), "***");
    return text;
}

}  // namespace

std::string HttpMaskSecrets(const std::string& text) {
    // A percent-encoded JSON text (an encoded quote in it) is masked in its
    // decoded form, where its members can be seen.
    if (text.find("%22") != std::string::npos)
        return MaskCredentials(MaskBlobs(MaskFields(MaskHlsCodes(UrlDecode(text.c_str())))));
    return MaskCredentials(MaskBlobs(MaskFields(MaskHlsCodes(text))));
}
