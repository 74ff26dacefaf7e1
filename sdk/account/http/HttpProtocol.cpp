/*
 * Builds HTTP request texts and parses replies without touching a socket: the caller moves the
 * bytes. Setters collect method, query, headers and one body; BuildRequest turns them into one
 * buffer, where form parts are only counted and their bytes are read later through Open and Read.
 * ReadHead decides how a reply's body ends. ParseInMemory then wants the whole reply so far on
 * each call, while ParseDownload, once past the head, wants only new bytes. Progress lives in
 * members, so ResetReply belongs between two replies on one object.
 */
#include "sdk/account/http/HttpProtocol.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "sdk/runtime/XLog.h"

// The 41 characters of this text are counted into the fixed 45 and 47 of BuildRequest; a boundary
// of another length needs those numbers changed too.
const char kHttpFormBoundary[] = "---------------------------30179124054131";

namespace {

const char kTag[] = "SDK_LOG";

// Adds or replaces name=value; a null value removes the name.
int SetOrErase(std::map<std::string, std::string>& map, const char* name, const char* value) {
    // A null name is ignored and reported as 0, the same as a stored value.
    if (name == nullptr) return 0;
    if (value == nullptr)
        map.erase(name);
    else
        map[name] = value;
    return 0;
}

// A lone CR or a lone LF counts too, since either may be taken as the end of a header line.
bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// Plain ranges, so a negative char is simply no hex digit; isxdigit would need a cast to unsigned
// char first.
bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// atoi without overflow: leading blanks, an optional sign, digits; clamped
// to the int range.
int SafeAtoi(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // 64 bits hold the one digit that crosses the int limit, and the check after each digit stops
    // there. "-2147483648" leaves through the clamp with INT_MIN, which is its exact value.
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > INT_MAX) return neg ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(neg ? -v : v);
}

// Query names and values: bytes that cannot stand in a request line, and
// those that would split or end a parameter, are percent-encoded; a '%' is
// kept so that text encoded by the caller stays as it is.
void AppendQueryText(std::string& out, const std::string& s, bool isName) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : s) {
        // Without the unsigned cast, bytes from 0x80 up would be negative and index kHex out of
        // range.
        unsigned char u = static_cast<unsigned char>(c);
        // The value "a b&c=1" becomes "a%20b%26c=1"; in a name the '=' turns into "%3D" as well,
        // because the first bare '=' ends the name. The test for u <= 0x20 also catches a NUL
        // before strchr would match it as its terminator.
        if (u <= 0x20 || u >= 0x7f || std::strchr("\"#<>\\^`{|}&+", c) != nullptr || (isName && c == '=')) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
}

// Finds the value of header |name| (letter case ignored) in the head
// data[0, headerLength), skipping the first line. Sets [*begin, *end).
bool FindHeaderNoCase(const char* data, int headerLength, const char* name, const char** begin,
                      const char** end) {
    size_t nameLen = strlen(name);
    // Starting at the first LF is what skips the status line; from then on p stands on the LF
    // before the line to be tested.
    const char* p = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(headerLength)));
    const char* stop = data + headerLength;
    while (p != nullptr && p + 1 < stop) {
        const char* line = p + 1;
        const char* eol = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(stop - line)));
        if (eol == nullptr) eol = stop;
        // Strictly longer than the name, so that at least one character is left for the colon.
        if (static_cast<size_t>(eol - line) > nameLen && strncasecmp(line, name, nameLen) == 0) {
            const char* q = line + nameLen;
            while (q < eol && (*q == ' ' || *q == '\t')) ++q;
            // The colon must follow the name, blanks aside; this keeps "Content-Length-X: 5" from
            // matching "Content-Length".
            if (q < eol && *q == ':') {
                ++q;
                while (q < eol && (*q == ' ' || *q == '\t')) ++q;
                const char* e = eol;
                while (e > q && (e[-1] == '\r' || e[-1] == ' ' || e[-1] == '\t')) --e;
                *begin = q;
                *end = e;
                // The first matching line wins over later duplicates. An empty value is still a
                // find, with *begin equal to *end.
                return true;
            }
        }
        p = eol < stop ? eol : nullptr;
    }
    return false;
}

// The range has no NUL at its end, so a comparison starts only where the whole word still fits.
// The word may stand anywhere, as in "gzip, chunked".
bool ContainsNoCase(const char* begin, const char* end, const char* word) {
    size_t n = strlen(word);
    for (const char* p = begin; p + n <= end; ++p)
        if (strncasecmp(p, word, n) == 0) return true;
    return false;
}

// Returns the head's length including the empty line, or -1 while that line has not arrived.
// memmem is used because the bytes may contain NULs, where strstr would stop.
int FindHeaderEnd(const char* data, int length) {
    if (data == nullptr || length < 4) return -1;
    const void* p = memmem(data, static_cast<size_t>(length), "\r\n\r\n", 4);
    return p ? static_cast<int>(static_cast<const char*>(p) - data) + 4 : -1;
}

// Walks the chunks of a chunked body from |start|, the offset of a chunk-size
// line (0, or where an earlier walk of the same growing body stopped).
// |table| may be null (no limit on the count); |data|, when given, receives
// the chunks' bytes in order. Returns 1 complete (*consumed = bytes through
// the last line), 2 incomplete (*resume = the offset just past the last whole
// chunk), -1 malformed or more than |max| chunks.
int WalkChunks(const char* body, int length, int start, CHttpProtocol::SChunk* table, int max, int* count,
               int* consumed, int* resume, std::string* data) {
    int n = 0;
    // A resume point is always just past a chunk's CR LF; anything else (a
    // state that belongs to another body) starts over.
    if (start < 2 || start > length || body[start - 2] != '\r' || body[start - 1] != '\n') start = 0;
    // 64-bit offsets, because at + size + 2 may pass INT_MAX when a chunk announces a size near
    // it.
    int64_t pos = start;
    if (count) *count = 0;
    for (;;) {
        // Stored before any return of 2, so a retry begins at a size line. With the trailer still
        // incomplete that is the line of the zero chunk, which is then read again.
        if (resume) *resume = static_cast<int>(pos);
        // The size line: at most 10 characters before its CR.
        int64_t i = pos;
        while (i < length && i - pos <= 10 && body[i] != '\r') ++i;
        if (i >= length) return length - pos > 10 ? -1 : 2;
        // Something after the digits is allowed within the 10 characters: "1a;x=1" gives size 26,
        // as ParseHex stops at the ';'.
        if (i - pos > 10 || i == pos || !IsHex(body[pos])) return -1;
        if (i + 1 >= length) return 2;
        if (body[i + 1] != '\n') return -1;
        int size = CHttpProtocol::ParseHex(body + pos);
        if (size < 0) return -1;
        int64_t at = i + 2;
        // Traced with "4\r\nWiki\r\n0\r\n\r\n": the first chunk has its data at 3 and moves pos to
        // 9; the zero chunk is read there, the empty line is found at 12, and *consumed becomes
        // 14, the full length.
        if (size == 0) {
            // Optional trailer lines, then the empty line.
            int64_t p = at;
            for (;;) {
                const void* eol = memmem(body + p, static_cast<size_t>(length - p), "\r\n", 2);
                // The limit holds for one unfinished trailer line, not for the whole trailer, as p
                // moves on with each finished line.
                if (eol == nullptr) return length - p > 8192 ? -1 : 2;
                int64_t e = static_cast<const char*>(eol) - body;
                if (e == p) {
                    if (consumed) *consumed = static_cast<int>(e + 2);
                    if (count) *count = n;
                    return 1;
                }
                p = e + 2;
            }
        }
        // Tested after the zero chunk has been dealt with, so exactly |max| data chunks followed
        // by the last one are still accepted.
        if (table != nullptr && n >= max) return -1;
        // A chunk is taken only when its data and the CR LF behind it are all there; a part of a
        // chunk never reaches |table| or |data|.
        if (length - at < static_cast<int64_t>(size) + 2) return 2;
        if (body[at + size] != '\r' || body[at + size + 1] != '\n') return -1;
        if (table != nullptr) table[n] = {body + at, size};
        if (data != nullptr) data->append(body + at, static_cast<size_t>(size));
        ++n;
        pos = at + size + 2;
    }
}

}  // namespace

// ---------------------------------------------------------------- CProtocol

CProtocol::~CProtocol() = default;

// Drops the built text, so that the next GetRequest builds again.
void CProtocol::Clear() {
    m_request.clear();
    m_bBuilt = false;
}

const char* CProtocol::BuildRequest(int* length) {
    if (length) *length = 0;
    return nullptr;
}

// Hands out the text of the last successful build. The setters leave m_bBuilt alone, so a later
// change shows only after BuildRequest or Clear. The pointer leads into m_request and dies with
// the next build.
const char* CProtocol::GetRequest(int* length) {
    if (!m_bBuilt) return BuildRequest(length);
    if (length) *length = static_cast<int>(m_request.size());
    return m_request.data();
}

int CProtocol::SetContent(const char*) {
    return 0;
}

// ---------------------------------------------------------------- form parts

CFormData::CFormData(const char* name) : m_name(name ? name : "") {}

int64_t CFormData::Open() {
    m_bRead = 0;
    return 0;
}

// Joins part head, value and closing CR LF once, so Read is a plain copy. The delimiter line
// before the part is not included; BuildRequest counts it separately.
CFormStringData::CFormStringData(int target, int tag, const char* name, const char* value) : CFormData(name) {
    m_nTarget = target;
    m_nTag = tag;
    m_text =
        "Content-Disposition: form-data; name=\"" + m_name + "\"\r\n\r\n" + (value ? value : "") + "\r\n";
}

int64_t CFormStringData::GetLength() {
    m_nLength = static_cast<int64_t>(m_text.size());
    return m_nLength;
}

// Rewinds to the start, which lets the same part be sent again in a repeated request.
int64_t CFormStringData::Open() {
    CFormData::Open();
    m_nOffset = 0;
    return GetLength();
}

// Returns the number of bytes copied and 0 at the end or for an unusable buffer. m_bRead turns 1
// together with the last bytes, not on the call after them.
int CFormStringData::Read(char* buf, int size) {
    if (buf == nullptr || size <= 0 || m_nOffset >= m_text.size()) return 0;
    size_t n = std::min(static_cast<size_t>(size), m_text.size() - m_nOffset);
    memcpy(buf, m_text.data() + m_nOffset, n);
    m_nOffset += n;
    if (m_nOffset >= m_text.size()) m_bRead = 1;
    return static_cast<int>(n);
}

// Target and tag go to m_nFileTarget and m_nFileTag here, not to m_nTarget and m_nTag, which a
// string part fills.
CFormFileData::CFormFileData(int target, int tag, const char* name, const char* fileName,
                             const char* filePath, const char* contentType)
    : CFormData(name),
      m_fileName(fileName ? fileName : ""),
      m_filePath(filePath ? filePath : ""),
      m_contentType(contentType ? contentType : ""),
      m_nFileTarget(target),
      m_nFileTag(tag) {
    // These two endings override the caller's content type. The search is case-sensitive, looks
    // anywhere in the name and tries ".mp4" first: "a.mp4.jpg" is sent as video/mp4, and
    // "clip.MP4" keeps the type passed in.
    if (m_fileName.find(".mp4") != std::string::npos)
        m_contentType = "video/mp4";
    else if (m_fileName.find(".jpg") != std::string::npos)
        m_contentType = "image/jpeg";
    // Has to follow the choice of the type above, since the header text contains it.
    m_header = "Content-Disposition: form-data; name=\"" + m_name + "\"; filename=\"" + m_fileName +
               "\"\r\nContent-Type: " + m_contentType + "\r\n\r\n";
}

CFormFileData::~CFormFileData() {
    Close();
}

// Head, file and the final CR LF together. The first result is kept: Content-Length and the count
// that Read works down must come from the same number, even if the file changes size in between. A
// missing path or a directory counts as 0 file bytes.
int64_t CFormFileData::GetLength() {
    if (m_nLength <= 0) {
        struct stat st {};
        int64_t size = (stat(m_filePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? st.st_size : 0;
        m_nLength = size + static_cast<int64_t>(m_header.size()) + 2;
    }
    return m_nLength;
}

// Starts over from the part's head; Close comes first so that a file left open by an earlier pass
// is not leaked. A failed fopen is not reported here: Read returns -1 when it needs the first file
// byte.
int64_t CFormFileData::Open() {
    Close();
    CFormData::Open();
    GetLength();
    m_file = fopen(m_filePath.c_str(), "rb");
    m_nState = 1;
    m_nOffset = 0;
    m_nFileLeft = m_nLength - static_cast<int64_t>(m_header.size()) - 2;
    return m_nLength;
}

// Runs through m_nState: 1 part head, 2 file bytes, 3 closing CR LF, 0 finished. One call may
// cross several states to fill the buffer. Returns the bytes copied, 0 when finished, and -1 on a
// file error, even if this call had already copied something.
int CFormFileData::Read(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    int copied = 0;
    while (copied < size) {
        int room = size - copied;
        if (m_nState == 1) {
            size_t n = std::min(static_cast<size_t>(room), m_header.size() - m_nOffset);
            memcpy(buf + copied, m_header.data() + m_nOffset, n);
            copied += static_cast<int>(n);
            m_nOffset += n;
            // The buffer is full before the head is. With a 120-byte head and room for 100, the
            // next call copies the remaining 20 and goes on with the file.
            if (m_nOffset < m_header.size()) break;
            m_nState = 2;
            m_nOffset = 0;
        } else if (m_nState == 2) {
            if (m_nFileLeft > 0) {
                if (m_file == nullptr) {
                    XLog(XLOG_TRACE, 0, kTag, "CFormFileData: cannot open [%s]\n", m_filePath.c_str());
                    return -1;
                }
                // Never more than was announced: bytes added to the file after GetLength are left
                // out.
                size_t want = static_cast<size_t>(std::min<int64_t>(room, m_nFileLeft));
                size_t got = fread(buf + copied, 1, want, m_file);
                // The announced length can no longer be met, and a short part would make the
                // server wait or misread what follows, so the transfer has to fail.
                if (got == 0) {
                    XLog(XLOG_TRACE, 0, kTag, "CFormFileData: [%s] shorter than announced\n",
                         m_filePath.c_str());
                    return -1;
                }
                copied += static_cast<int>(got);
                m_nFileLeft -= static_cast<int64_t>(got);
                if (m_nFileLeft > 0) continue;
            }
            m_nState = 3;
            m_nOffset = 0;
        } else if (m_nState == 3) {
            // The two bytes may fall into different calls: with room for one, only the CR goes out
            // and m_nOffset stays 1 for the LF.
            size_t n = std::min(static_cast<size_t>(room), 2 - m_nOffset);
            static const char kCrLf[] = "\r\n";
            memcpy(buf + copied, kCrLf + m_nOffset, n);
            copied += static_cast<int>(n);
            m_nOffset += n;
            if (m_nOffset < 2) break;
            m_nState = 0;
        } else {
            break;
        }
    }
    return copied;
}

// Also puts the state back to 0, so Read returns 0 until Open is called again.
int CFormFileData::Close() {
    if (m_file != nullptr) {
        fclose(m_file);
        m_file = nullptr;
    }
    m_nState = 0;
    return 0;
}

// ---------------------------------------------------------------- CHttpProtocol

// ---------------------------------------------------------------- CHttpReplyBlock

CHttpReplyBlock::CHttpReplyBlock(int capacity) : XData(SForeignBytes{}), m_nCapacity(capacity) {
    // One byte beyond the capacity for the closing NUL that Fit moves along with the length.
    m_pBuf = new char[static_cast<size_t>(capacity) + 1];
    m_nLen = static_cast<unsigned int>(capacity);
    m_pBuf[capacity] = '\0';
}

// A negative length gives a block of capacity 0. The callers here put the new block into a
// reference holder at once.
CHttpReplyBlock* CHttpReplyBlock::New(int length) {
    return new CHttpReplyBlock(length > 0 ? length : 0);
}

// Changes the length without allocating. The capacity stays, so a block of 1000 can serve 600
// bytes and later 900; a length that does not fit leaves the block as it was.
bool CHttpReplyBlock::Fit(int length) {
    if (length < 0 || length > m_nCapacity) return false;
    m_nLen = static_cast<unsigned int>(length);
    m_pBuf[length] = '\0';
    return true;
}

// ---------------------------------------------------------------- CHttpProtocol

CHttpProtocol::CHttpProtocol() = default;

// The parts belong to this object, and a download still open is given up together with its
// temporary file.
CHttpProtocol::~CHttpProtocol() {
    CloseDownloadFile();
    for (CFormData* p : m_parts) delete p;
}

int CHttpProtocol::SetMethod(const char* method) {
    m_method = method ? method : "";
    return 0;
}

// The path is replaced on each call, while an empty host or a port of 0 or less keeps the earlier
// one. BuildRequest writes neither host nor port into the text.
int CHttpProtocol::SetUrl(const char* path, const char* host, int port) {
    m_path = path ? path : "";
    if (host != nullptr && *host != '\0') m_host = host;
    if (port > 0) m_nPort = port;
    return 0;
}

int CHttpProtocol::SetParam(const char* name, const char* value) {
    return SetOrErase(m_params, name, value);
}

// Names are compared with their letter case: "content-type" and "Content-Type" would be two
// entries and two header lines.
int CHttpProtocol::SetHeader(const char* name, const char* value) {
    return SetOrErase(m_headers, name, value);
}

int CHttpProtocol::SetHeaderInt(const char* name, int value) {
    return SetHeader(name, std::to_string(value).c_str());
}

int CHttpProtocol::SetContent(const char* text) {
    m_content = text ? text : "";
    return 0;
}

// The old bytes go first, so a failed call leaves no binary body behind. The content type is
// replaced here, so a caller who wants another one sets it afterwards; BuildRequest only fills in
// a missing one.
int CHttpProtocol::SetBinaryContent(const void* data, int length) {
    m_binary.clear();
    m_nBodyLength = 0;
    if (data == nullptr || length <= 0) return -1;
    const char* bytes = static_cast<const char*>(data);
    m_binary.assign(bytes, bytes + length);
    m_nBodyLength = length;
    SetHeader("Content-Type", "application/octet-stream");
    return 0;
}

// The form owns the part from here on; parts keep the order in which they were added.
int CHttpProtocol::AddFormString(int target, int tag, const char* name, const char* value) {
    m_parts.push_back(new CFormStringData(target, tag, name, value));
    return 0;
}

int CHttpProtocol::AddFormFile(int target, int tag, const char* name, const char* fileName,
                               const char* filePath, const char* contentType) {
    m_parts.push_back(new CFormFileData(target, tag, name, fileName, filePath, contentType));
    return 0;
}

// The non-empty path is what makes ParseResponse write to a file; mode 3 with a null or empty path
// still parses in memory.
int CHttpProtocol::SetDownloadFile(const char* path) {
    m_downloadPath = path ? path : "";
    m_nRecvMode = 3;
    return 0;
}

int CHttpProtocol::SetRecvMode(int mode) {
    m_nRecvMode = mode;
    return 0;
}

// Returns the head, with the binary or text body behind it, or null with the reason in
// m_requestError. For a form the text ends at the empty line: the sender still has to write
// m_partDelimiter before each part's bytes and m_closeDelimiter at the end.
const char* CHttpProtocol::BuildRequest(int* length) {
    // The base version by name: CHttpProtocol::Clear would also wipe the binary body and the
    // download path needed for this request.
    CProtocol::Clear();
    m_requestError.clear();
    if (length) *length = 0;

    // Every text written into the head must stay on its own line.
    const char* bad = nullptr;
    std::string badName;
    if (HasLineBreak(m_method)) bad = "the method";
    if (!bad && HasLineBreak(m_path)) bad = "the path";
    for (const auto& kv : m_params)
        if (!bad && (HasLineBreak(kv.first) || HasLineBreak(kv.second)))
            bad = "query parameter", badName = kv.first;
    for (const auto& kv : m_headers)
        if (!bad && (HasLineBreak(kv.first) || HasLineBreak(kv.second))) bad = "header", badName = kv.first;
    for (CFormData* part : m_parts)
        for (const std::string& t : part->HeaderTexts())
            if (!bad && HasLineBreak(t)) bad = "form part", badName = part->GetName();
    // Just the first offender is named, as each test above is skipped once bad is set. m_bBuilt
    // stays false, so GetRequest tries the build again.
    if (bad != nullptr) {
        m_requestError = std::string("CR or LF in ") + bad;
        if (!badName.empty()) m_requestError += " \"" + std::string(badName.c_str()) + "\"";
        XLog(XLOG_TRACE, 0, kTag, "CHttpProtocol: request refused, %s\n", m_requestError.c_str());
        return nullptr;
    }

    std::string& t = m_request;
    t = m_method + " ";
    if (!m_path.empty()) {
        t += m_path;
        if (m_params.empty()) t += " ";
    }
    if (!m_params.empty()) {
        // Added without a look at the path, so a path used with parameters must not bring a query
        // of its own.
        t += "?";
        bool first = true;
        // Map order: the names come out sorted by byte value, whatever order they were set in.
        for (const auto& kv : m_params) {
            if (!first) t += "&";
            first = false;
            AppendQueryText(t, kv.first, true);
            t += "=";
            AppendQueryText(t, kv.second, false);
        }
        t += " ";
    }
    t += m_version + "\r\n";

    // One body is sent even if several are set: form parts come before binary data, and that
    // before text. The form replaces the caller's Content-Type because the header must carry the
    // boundary.
    if (!m_parts.empty()) {
        m_partDelimiter = std::string("--") + kHttpFormBoundary + "\r\n";
        m_closeDelimiter = std::string("--") + kHttpFormBoundary + "--\r\n";
        SetHeader("Content-Type",
                  (std::string("multipart/form-data; boundary=") + kHttpFormBoundary).c_str());
        // 47 is the closing delimiter, "--" + 41 + "--" + CR LF; each part adds its own length and
        // 45 for "--" + 41 + CR LF. A single string part a=x has 47 bytes, so the header says 47 +
        // 47 + 45 = 139.
        int64_t total = 47;
        for (CFormData* part : m_parts) total += part->GetLength() + 45;
        SetHeader("Content-Length", std::to_string(total).c_str());
    } else if (!m_binary.empty()) {
        SetHeaderInt("Content-Length", static_cast<int>(m_binary.size()));
        if (m_headers.find("Content-Type") == m_headers.end())
            SetHeader("Content-Type", "application/octet-stream");
    } else if (!m_content.empty()) {
        SetHeader("Content-Length", std::to_string(m_content.size()).c_str());
        if (m_headers.find("Content-Type") == m_headers.end()) SetHeader("Content-Type", "text/html");
    }
    // Must come after the branches above, which enter Content-Length and Content-Type into the
    // same map.
    for (const auto& kv : m_headers) t += kv.first + ": " + kv.second + "\r\n";
    t += "\r\n";

    if (!m_content.empty() && m_parts.empty() && m_binary.empty()) t += m_content;
    if (!m_binary.empty() && m_parts.empty()) t.append(m_binary.data(), m_binary.size());
    m_bBuilt = true;
    if (length) *length = static_cast<int>(t.size());
    return t.data();
}

// The caller takes over the block. Only receive modes 1 and 2 fill it; otherwise the body is in
// m_body and m_content.
XData* CHttpProtocol::TakeReplyData() {
    return m_pReply.Detach();
}

// Keeps one block in reserve for BeginDirectBody. It is used up by the first body that fits and
// stays in reserve when a body is too long for it.
void CHttpProtocol::OfferReplyBlock(CHttpReplyBlock* block) {
    m_pSpare.SetIReferable(block);
}

// Lets the caller receive the rest of a body straight into its final block: from the returned
// address + *have up to *want, then EndDirectBody. With a 200-byte head, 1000 bytes read and
// Content-Length 5000, *have is 800 and 4200 are to come. Null means the normal parse has to do
// it. Status and keep-alive are not set here; ParseResponse sets them from the same head even when
// it returns 3.
char* CHttpProtocol::BeginDirectBody(const char* data, int length, int maxBody, int* have, int* want) {
    if ((m_nRecvMode != 1 && m_nRecvMode != 2) || !m_downloadPath.empty() || data == nullptr) return nullptr;
    SHead h;
    if (ReadHead(data, length, &h) != 1 || h.framing != Framing::kLength) return nullptr;
    const int got = length - h.headerLength;
    // A body that is already complete, an empty one included, needs no direct reading and is left
    // to the normal parse.
    if (h.contentLength > maxBody || got >= h.contentLength) return nullptr;
    // Fit sets the full length while bytes are still missing, which is why the block waits in
    // m_pFilling and not in m_pReply.
    if (m_pSpare && m_pSpare->Fit(h.contentLength)) {
        m_pFilling = m_pSpare;
        m_pSpare.SetIReferable(nullptr);
    } else {
        m_pFilling.SetIReferable(CHttpReplyBlock::New(h.contentLength));
    }
    if (got > 0) memcpy(m_pFilling->m_pBuf, data + h.headerLength, static_cast<size_t>(got));
    *have = got;
    *want = h.contentLength;
    return m_pFilling->m_pBuf;
}

// To be called only when all *want bytes are in the block; nothing is counted here. The 1 matches
// a complete reply from ParseResponse.
int CHttpProtocol::EndDirectBody() {
    // What SetBody does for a whole body of known length, without the copy.
    m_nBodyLength = m_pFilling ? static_cast<int>(m_pFilling->m_nLen) : 0;
    // GetBody fills m_body only when it is empty, so an old text left here would be returned for
    // the new reply.
    m_body.clear();
    m_content.clear();
    // m_pReply takes hold before m_pFilling lets go, so the block is referenced throughout.
    m_pReply.SetIReferable(m_pFilling.get());
    m_pFilling.SetIReferable(nullptr);
    return 1;
}

// The way out for an unfinished download: the partial file is removed. After FinishDownloadFile
// the handle is null and this does nothing, so a completed file stays.
void CHttpProtocol::CloseDownloadFile() {
    if (m_downloadFile != nullptr) {
        fclose(m_downloadFile);
        m_downloadFile = nullptr;
        unlink(m_downloadTemp.c_str());
    }
}

bool CHttpProtocol::FinishDownloadFile() {
    if (m_downloadFile == nullptr) return false;
    // Buffered bytes may reach the disk only now, so a full disk can show up first in the result
    // of fclose.
    const bool closed = fclose(m_downloadFile) == 0;
    m_downloadFile = nullptr;
    // rename replaces an older file of that name in one step; a reader sees the old content or the
    // complete new one.
    if (!closed || rename(m_downloadTemp.c_str(), m_downloadPath.c_str()) != 0) {
        unlink(m_downloadTemp.c_str());
        XLog(XLOG_TRACE, 0, kTag, "fileName:[%s] cannot be completed\n", m_downloadPath.c_str());
        return false;
    }
    return true;
}

// Forgets the body bytes, the built text and the download, but keeps method, path, parameters,
// headers and form parts.
void CHttpProtocol::Clear() {
    m_binary.clear();
    CProtocol::Clear();
    m_downloadPath.clear();
    m_nWritten = 0;
    m_nDownloadState = 0;
    m_nStatus = 0;
    CloseDownloadFile();
}

// Prepares for another reply to the same request; download path, built text and spare block stay.
// m_content serves as request text and reply text alike, so a text body not yet built in is lost
// here and has to be set afterwards.
void CHttpProtocol::ResetReply() {
    m_nHeaderLength = 0;
    m_nBodyLength = 0;
    m_nWritten = 0;
    m_nDownloadState = 0;
    m_nStatus = 0;
    m_content.clear();
    m_body.clear();
    m_bAtClose = false;
    m_bKeepConnection = false;
    m_nChunkState = 0;
    m_nChunkLeft = 0;
    m_chunkLine.clear();
    m_pReply.SetIReferable(nullptr);
    m_pFilling.SetIReferable(nullptr);
    CloseDownloadFile();
}

// ---------------------------------------------------------------- parsing

int CHttpProtocol::CheckHttpPacket(const char* data, int length, int* headerLength, int* bodyLength) {
    return CheckHttpPacket(data, length, headerLength, bodyLength, nullptr);
}

// Tells whether a whole reply has arrived without storing anything in the object: 1 complete, 2
// body incomplete, 0 head incomplete, -1 malformed. With |state| a chunked body is walked on from
// where the last call stopped, so the same growing text must be passed each time.
int CHttpProtocol::CheckHttpPacket(const char* data, int length, int* headerLength, int* bodyLength,
                                   SCheckState* state) {
    if (bodyLength) *bodyLength = 0;
    int hl = FindHeaderEnd(data, length);
    // The 2048 bytes limit only a head whose end is not in sight; a longer one that has arrived
    // whole is accepted.
    if (hl < 0) return length <= 2048 ? 0 : -1;
    if (headerLength) *headerLength = hl;
    int body = 0;
    const char *b, *e;
    // Read before Reset clears it; the reset makes sure that a reply without chunks leaves no old
    // offset behind.
    const int scanned = state ? state->chunkScan : 0;
    if (state) state->Reset();
    if (FindHeaderNoCase(data, hl, "Content-Length", &b, &e)) {
        body = ParseNumber(std::string(b, e).c_str());
    } else if (FindHeaderNoCase(data, hl, "Transfer-Encoding", &b, &e) && ContainsNoCase(b, e, "chunked")) {
        int consumed = 0;
        int resume = 0;
        int r = WalkChunks(data + hl, length - hl, scanned, nullptr, 0, nullptr, &consumed, &resume, nullptr);
        if (state) {
            state->chunked = true;
            state->chunkScan = r == 2 ? resume : 0;
        }
        if (r != 1) return r;
        if (bodyLength) *bodyLength = consumed;
        return 1;
    }
    if (bodyLength) *bodyLength = body;
    // Added in 64 bits, as a length clamped to INT_MAX plus the head would overflow an int. With a
    // head of 100 and a body of 50, 149 bytes give 2 and 150 give 1. With neither header the body
    // counts as 0.
    return static_cast<int64_t>(length) < static_cast<int64_t>(hl) + body ? 2 : 1;
}

// Unlike FindHeaderNoCase this compares the name exactly and keeps the blank after the colon:
// "Host: a" gives " a". Returns 0 when found, -1 for bad arguments, -2 above 1023 bytes and -3
// when absent; |value| is empty in the last three cases.
int CHttpProtocol::FindHeaderValue(const char* header, int length, const char* name, SZString& value) {
    value = "";
    if (header == nullptr || name == nullptr || length < 1) return -1;
    if (length > 1023) return -2;
    char buf[1024];
    // A private copy, because the loop cuts lines and names apart by writing NULs into it.
    memcpy(buf, header, static_cast<size_t>(length));
    buf[length] = '\0';
    char* line = buf;
    while (line != nullptr && *line != '\0') {
        // CR and LF each end a line, so a CR LF leaves an empty line between two headers; it has
        // no colon and is passed over.
        char* next = line + strcspn(line, "\r\n");
        char* after = *next ? next + 1 : nullptr;
        *next = '\0';
        char* colon = strchr(line, ':');
        if (colon != nullptr) {
            *colon = '\0';
            if (strcmp(line, name) == 0) {
                value = colon + 1;
                return 0;
            }
        }
        line = after;
    }
    return -3;
}

int CHttpProtocol::FindHeaderValue(const char* header, const char* name, SZString& value) {
    return FindHeaderValue(header, header ? static_cast<int>(strlen(header)) : 0, name, value);
}

// Reads from the first digit on, so what stands before it, a sign too, is dropped: " 206 Partial"
// gives 206 and "-5" gives 5. The result is never negative, and 0 when no digit is found.
int CHttpProtocol::ParseNumber(const char* text) {
    if (text == nullptr) return 0;
    if (*text == '\0' || (*text >= '0' && *text <= '9')) return SafeAtoi(text);
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') return 0;
        if (*p >= '0' && *p <= '9') return SafeAtoi(p);
    }
    return 0;
}

// Stops at the first character that is no hex digit: "1a;x" gives 26. Text without any digit gives
// 0, so the chunk parsers test IsHex first to tell it from a real zero. A value above INT_MAX
// gives -1.
int CHttpProtocol::ParseHex(const char* text) {
    if (text == nullptr) return 0;
    int64_t v = 0;
    for (const char* p = text; IsHex(*p); ++p) {
        // Setting bit 0x20 turns 'A'..'F' into 'a'..'f', so one formula serves both.
        int d = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
        v = v * 16 + d;
        if (v > INT_MAX) return -1;
    }
    return static_cast<int>(v);
}

// |table| needs room for kMaxChunks entries. They point into |body| and are valid only as long as
// it is; *count stays 0 unless the body is complete.
int CHttpProtocol::ParseChunks(const char* body, int length, SChunk* table, int* count) {
    if (body == nullptr || table == nullptr || length < 0) return -1;
    return WalkChunks(body, length, 0, table, kMaxChunks, count, nullptr, nullptr, nullptr);
}

// Has no limit on the number of chunks. When it returns false, *out may already hold the chunks
// that came before the break.
bool CHttpProtocol::JoinChunks(const char* body, int length, std::string* out) {
    if (body == nullptr || out == nullptr || length < 0) return false;
    out->clear();
    return WalkChunks(body, length, 0, nullptr, 0, nullptr, nullptr, nullptr, out) == 1;
}

// Reads status, keep-alive and body framing without changing the object. Returns 1 when the head
// is usable, 0 when more bytes are needed and -1 when it is malformed or too long.
int CHttpProtocol::ReadHead(const char* data, int length, SHead* head) const {
    int hl = FindHeaderEnd(data, length);
    if (hl < 0) return length <= 2048 ? 0 : -1;
    head->headerLength = hl;
    const char* eol = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(hl)));
    const char* blank = static_cast<const char*>(memchr(data, ' ', static_cast<size_t>(eol - data)));
    head->status = blank ? ParseNumber(std::string(blank, eol).c_str()) : 0;
    const char *b, *e;
    // HTTP/1.1 keeps the connection unless the reply says close; 1.0 only
    // when it says keep-alive.
    const bool connection = FindHeaderNoCase(data, hl, "Connection", &b, &e);
    // A 1xx status never keeps the connection, as it is not the final reply.
    head->keep = head->status >= 200 && (length >= 8 && strncmp(data, "HTTP/1.1", 8) == 0
                                             ? !(connection && ContainsNoCase(b, e, "close"))
                                             : connection && ContainsNoCase(b, e, "keep-alive"));
    // Comes first because these replies have no body whatever their headers say: a reply to HEAD
    // may carry the Content-Length of a body that is not sent, and waiting for it would never end.
    if (strcasecmp(m_method.c_str(), "HEAD") == 0 || head->status / 100 == 1 || head->status == 204 ||
        head->status == 304) {
        head->framing = Framing::kNone;
    } else if (FindHeaderNoCase(data, hl, "Transfer-Encoding", &b, &e) && ContainsNoCase(b, e, "chunked")) {
        head->framing = Framing::kChunked;
    } else if (FindHeaderNoCase(data, hl, "Content-Length", &b, &e)) {
        if (b == e) return -1;
        int64_t v = 0;
        for (const char* p = b; p < e; ++p) {
            // Stricter than ParseNumber: an empty value, "+5" or "12, 12" is refused, since a
            // misread length would cut the body short or wait for bytes that never come.
            if (*p < '0' || *p > '9') return -1;
            v = v * 10 + (*p - '0');
            if (v > INT_MAX) return -1;
        }
        head->framing = Framing::kLength;
        head->contentLength = static_cast<int>(v);
    } else {
        head->framing = Framing::kToClose;
    }
    return 1;
}

void CHttpProtocol::SetBody(const char* data, size_t length) {
    m_nBodyLength = static_cast<int>(length);
    if (m_nRecvMode == 1 || m_nRecvMode == 2) {
        // The body is copied once, into the block that is handed over (a
        // segment of a live stream runs to megabytes).
        m_body.clear();
        m_content.clear();
        m_pReply.SetIReferable(new XData(data, static_cast<int>(length)));
        return;
    }
    m_body.assign(data, length);
    // Goes through c_str(), so m_content ends at the first NUL of the body; GetBody has all of it.
    m_content = m_body.c_str();
}

// In modes 1 and 2 the text is copied out of the reply block on the first call and kept. This
// const method therefore writes m_body, and calls from two threads need a lock.
const std::string& CHttpProtocol::GetBody() const {
    if (m_pReply && m_body.empty() && m_pReply->m_nLen > 0) m_body.assign(m_pReply->m_pBuf, m_pReply->m_nLen);
    return m_body;
}

// Starts from the first byte each time, so |data| must be the whole reply received so far. Returns
// 1 complete, 3 body incomplete, 0 head incomplete and -1 malformed.
int CHttpProtocol::ParseInMemory(const char* data, int length) {
    SHead h;
    int r = ReadHead(data, length, &h);
    if (r <= 0) return r;
    m_nHeaderLength = h.headerLength;
    m_nStatus = h.status;
    // Only replies whose end is known from the head alone keep the connection; a chunked one does
    // not.
    m_bKeepConnection = h.keep && (h.framing == Framing::kLength || h.framing == Framing::kNone);
    const char* body = data + h.headerLength;
    int avail = length - h.headerLength;
    switch (h.framing) {
        case Framing::kLength:
            // Set before the length check, so that the caller can see the expected size while the
            // body is still arriving.
            m_nBodyLength = h.contentLength;
            if (avail < h.contentLength) return 3;
            SetBody(body, static_cast<size_t>(h.contentLength));
            return 1;
        case Framing::kChunked: {
            SChunk table[kMaxChunks];
            int count = 0;
            // Walked again from the first chunk on each call. More than kMaxChunks chunks end in
            // -1, unlike in JoinChunks.
            int c = ParseChunks(body, avail, table, &count);
            if (c == 2) return 3;
            if (c < 0) {
                XLog(XLOG_TRACE, 0, kTag, "CHttpProtocol: malformed chunked reply (or over %d chunks)\n",
                     kMaxChunks);
                return -1;
            }
            std::string all;
            for (int i = 0; i < count; ++i) all.append(table[i].data, static_cast<size_t>(table[i].size));
            SetBody(all.data(), all.size());
            return 1;
        }
        case Framing::kToClose:
            if (!m_bAtClose) return 3;
            SetBody(body, static_cast<size_t>(avail));
            return 1;
        case Framing::kNone:
            SetBody("", 0);
            return 1;
    }
    return -1;
}

int CHttpProtocol::WriteDownload(const char* data, size_t length) {
    // Success even without an open file, so a call that brings no body bytes cannot fail here.
    if (length == 0) return 0;
    if (m_downloadFile == nullptr || fwrite(data, 1, length, m_downloadFile) != length) {
        XLog(XLOG_TRACE, 0, kTag, "fileName:[%s] write failed\n", m_downloadPath.c_str());
        return -2;
    }
    m_nWritten += static_cast<int64_t>(length);
    return 0;
}

// Decodes chunks as they arrive, cut at any byte. m_nChunkState is 0 size line, 1 data, 2 line end
// after the data, 3 trailer, 4 done. After "5\r\nhel", m_nChunkLeft is 2; "lo\r\n0\r\n\r\n" then
// writes the last two bytes and passes through 2, 0 and 3 to 4. Bytes after that are ignored.
int CHttpProtocol::FeedChunked(const char* data, size_t length) {
    size_t i = 0;
    while (i < length && m_nChunkState != 4) {
        if (m_nChunkState == 1) {
            size_t n = static_cast<size_t>(std::min<int64_t>(m_nChunkLeft, static_cast<int64_t>(length - i)));
            if (WriteDownload(data + i, n) != 0) return -2;
            m_nBodyLength += static_cast<int>(n);
            m_nChunkLeft -= static_cast<int64_t>(n);
            i += n;
            if (m_nChunkLeft == 0) m_nChunkState = 2;
            continue;
        }
        // Line states: collect up to the LF.
        char c = data[i++];
        if (c != '\n') {
            m_chunkLine += c;
            // Bounds the line kept between calls, so a stream without an LF cannot make it grow on
            // and on.
            if (m_chunkLine.size() > (m_nChunkState == 3 ? 8192u : 64u)) return -1;
            continue;
        }
        // The CR is optional here, while WalkChunks insists on CR LF.
        if (!m_chunkLine.empty() && m_chunkLine.back() == '\r') m_chunkLine.pop_back();
        std::string line;
        line.swap(m_chunkLine);
        if (m_nChunkState == 0) {
            if (line.empty() || !IsHex(line[0])) return -1;
            int size = ParseHex(line.c_str());
            if (size < 0) return -1;
            // Checked before any data is written, because m_nBodyLength is an int and grows with
            // every piece in state 1.
            if (static_cast<int64_t>(m_nBodyLength) + size > INT_MAX) return -1;
            m_nChunkLeft = size;
            m_nChunkState = size == 0 ? 3 : 1;
        } else if (m_nChunkState == 2) {
            if (!line.empty()) return -1;
            m_nChunkState = 0;
        } else if (line.empty()) {
            m_nChunkState = 4;  // end of the trailer
        }
    }
    return 0;
}

// m_nDownloadState is 0 until the head is read, 1 while writing and 2 when done. After a return of
// 0 the head must be passed again from its first byte; after a 2 only the bytes that followed.
// Returns -1 for a bad reply and -2 for a file error.
int CHttpProtocol::ParseDownload(const char* data, int length) {
    const char* body = data;
    size_t avail = length > 0 ? static_cast<size_t>(length) : 0;
    if (m_nDownloadState == 0) {
        SHead h;
        int r = ReadHead(data, length, &h);
        if (r <= 0) return r;
        m_nHeaderLength = h.headerLength;
        m_nStatus = h.status;
        // Rejected before a file is created, so an error page never replaces an earlier download;
        // m_nStatus still tells the caller why.
        if (m_nStatus < 200 || m_nStatus > 299) {
            XLog(XLOG_TRACE, 0, kTag, "fileName:[%s] not written, reply status %d\n", m_downloadPath.c_str(),
                 m_nStatus);
            return -1;
        }
        CloseDownloadFile();
        // A name of this process and request beside the final one: the
        // rename stays within one file system, and two downloads to one
        // path never share a temporary file.
        static std::atomic<unsigned> s_nextTemp{0};
        char suffix[48];
        snprintf(suffix, sizeof suffix, ".part%d-%u", static_cast<int>(getpid()), s_nextTemp.fetch_add(1));
        m_downloadTemp = m_downloadPath + suffix;
        // O_EXCL makes an existing file of that name an error instead of overwriting it, and
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        const int fd = open(m_downloadTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        m_downloadFile = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        // When fdopen fails the descriptor is still open and still ours to close.
        if (fd >= 0 && m_downloadFile == nullptr) {
            close(fd);
            unlink(m_downloadTemp.c_str());
        }
        if (m_downloadFile == nullptr) {
            XLog(XLOG_TRACE, 0, kTag, "fileName:[%s] cannot be created\n", m_downloadPath.c_str());
            return -2;
        }
        XLog(XLOG_ERROR, 0, kTag, "fileName:[%s]\n", m_downloadPath.c_str());
        m_downloadFraming = h.framing;
        m_nBodyLength = h.framing == Framing::kLength ? h.contentLength : 0;
        m_nWritten = 0;
        m_nChunkState = 0;
        m_nChunkLeft = 0;
        m_chunkLine.clear();
        m_nDownloadState = 1;
        body = data + h.headerLength;
        avail -= static_cast<size_t>(h.headerLength);
    } else if (m_nDownloadState == 2) {
        return 1;  // already complete
    } else if (m_downloadFile == nullptr) {
        // A failed write or a malformed chunk has closed the file while the state stayed 1, so
        // further calls end here.
        return -2;  // the file failed earlier
    }
    int w = 0;
    switch (m_downloadFraming) {
        case Framing::kLength:
            // Bytes beyond Content-Length are dropped: with 100 announced, 90 written and 30
            // arriving, 10 are written.
            w = WriteDownload(body, std::min<size_t>(avail, static_cast<size_t>(m_nBodyLength - m_nWritten)));
            break;
        case Framing::kChunked:
            w = FeedChunked(body, avail);
            if (w == -1)
                XLog(XLOG_TRACE, 0, kTag, "fileName:[%s] malformed chunked reply\n", m_downloadPath.c_str());
            break;
        case Framing::kToClose:
            w = WriteDownload(body, avail);
            m_nBodyLength = static_cast<int>(std::min<int64_t>(m_nWritten, INT_MAX));
            break;
        case Framing::kNone:
            break;
    }
    if (w < 0) {
        CloseDownloadFile();
        return w;
    }
    XLog(XLOG_VERBOSE, 0, kTag, "fileName:[nFileWrited:%d]\n", static_cast<int>(m_nWritten));
    bool done = false;
    switch (m_downloadFraming) {
        case Framing::kLength:
            // True at once for Content-Length 0, which leaves an empty file under the final name.
            done = m_nWritten == m_nBodyLength;
            break;
        case Framing::kChunked:
            done = m_nChunkState == 4;
            break;
        case Framing::kToClose:
            done = m_bAtClose;
            break;
        case Framing::kNone:
            done = true;
            break;
    }
    if (!done) return 2;
    // State 2 is set only after the rename, so it means that the file stands under its final name.
    if (!FinishDownloadFile()) return -2;
    m_nDownloadState = 2;
    XLog(XLOG_ERROR, 0, kTag, "fileName: Over[nFileWrited:%d]\n", static_cast<int>(m_nWritten));
    return 1;
}

int CHttpProtocol::Parse(const char* data, int length) {
    return ParseResponse(data, length, nullptr, nullptr);
}

// An unfinished body is 3 in memory but 2 for a download; 1 is complete in both. The two lengths
// come from the members, so after a return of 0 they may still be those of an earlier call.
int CHttpProtocol::ParseResponse(const char* data, int length, int* headerLength, int* bodyLength) {
    int r = (data == nullptr || length < 0) ? 0
            : m_downloadPath.empty()        ? ParseInMemory(data, length)
                                            : ParseDownload(data, length);
    if (headerLength) *headerLength = m_nHeaderLength;
    if (bodyLength) *bodyLength = m_nBodyLength;
    return r;
}

// For the moment the peer closes the connection, which is what completes a body without a stated
// length. In memory mode pass the whole reply again, for a download only bytes not yet passed, or
// null. A result other than 1 means the reply was cut off or failed. The flag stays set until
// ResetReply.
int CHttpProtocol::ParseAtClose(const char* data, int length) {
    m_bAtClose = true;
    if (data == nullptr) {
        data = "";
        length = 0;
    }
    return ParseResponse(data, length, nullptr, nullptr);
}
