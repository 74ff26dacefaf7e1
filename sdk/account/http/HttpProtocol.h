// The request and reply object of every HTTP exchange of the SDK.
//
// A caller builds the request in a CHttpProtocol (method, path, server,
// headers, query parameters and one body: text, binary or a multipart form);
// a transport asks it for the request head, sends it and the form parts, and
// feeds every received piece back into ParseResponse, which tells when the
// reply is complete and keeps status, header length and body, or writes the
// body to a file in download mode. One object serves one exchange and is used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sdk/runtime/XMSG.h"

// Base of the protocol objects: the request as built, cached.
class CProtocol : public IReferable {
public:
    CProtocol() = default;
    ~CProtocol() override;

    // Forgets the built request: the next GetRequest builds it again.
    virtual void Clear();
    // Builds the request; the base has none (null, length 0).
    virtual const char* BuildRequest(int* length);
    // The cached request; built by BuildRequest on the first call.
    virtual const char* GetRequest(int* length);
    virtual int SetContent(const char* text);
    virtual const char* GetContent() { return nullptr; }
    virtual int GetContentLength() { return 0; }
    virtual int GetHeaderLength() { return 0; }

protected:
    // The request as last built, head and body (binary-safe), its only copy.
    std::string m_request;
    bool m_bBuilt = false;
};

// One part of a multipart/form-data body, read piece by piece.
class CFormData {
public:
    explicit CFormData(const char* name);
    virtual ~CFormData() = default;
    CFormData(const CFormData&) = delete;
    CFormData& operator=(const CFormData&) = delete;

    virtual const char* GetName() { return m_name.c_str(); }
    virtual const char* GetExtraText() { return m_extra.c_str(); }
    // Bytes the part sends after its delimiter line.
    virtual int64_t GetLength() = 0;
    // Prepares reading from the start; returns the length.
    virtual int64_t Open();
    // Copies the next piece into |buf| (at most |size| bytes); 0 at the end,
    // -1 when the part cannot deliver the length it announced.
    virtual int Read(char* buf, int size) = 0;
    virtual int Close() { return 0; }
    virtual int GetProgressTarget() = 0;
    virtual int GetProgressTag() = 0;
    // The texts written into the part's own header lines (checked for line
    // breaks before a request is built).
    virtual std::vector<std::string> HeaderTexts() const { return {m_name}; }

protected:
    std::string m_first;
    std::string m_name;
    std::string m_extra;
    int m_bRead = 0;
    int m_nTarget = 0;
    int m_nTag = 0;
    int64_t m_nLength = -1;
};

// A text field.
class CFormStringData : public CFormData {
public:
    CFormStringData(int target, int tag, const char* name, const char* value);

    int64_t GetLength() override;
    int64_t Open() override;
    int Read(char* buf, int size) override;
    int GetProgressTarget() override { return m_nTarget; }
    int GetProgressTag() override { return m_nTag; }
    const std::string& GetPartText() const { return m_text; }

private:
    std::string m_text;  // Content-Disposition line, blank line, value, CR LF
    size_t m_nOffset = 0;
};

// A file field.
class CFormFileData : public CFormData {
public:
    CFormFileData(int target, int tag, const char* name, const char* fileName, const char* filePath,
                  const char* contentType);
    ~CFormFileData() override;

    int64_t GetLength() override;
    int64_t Open() override;
    int Read(char* buf, int size) override;
    int Close() override;
    int GetProgressTarget() override { return m_nFileTarget; }
    int GetProgressTag() override { return m_nFileTag; }
    std::vector<std::string> HeaderTexts() const override { return {m_name, m_fileName, m_contentType}; }
    const char* GetContentType() const { return m_contentType.c_str(); }

private:
    std::string m_header;
    std::string m_fileName;
    std::string m_filePath;
    std::string m_contentType;
    FILE* m_file = nullptr;
    int m_nState = 0;  // 0 idle, 1 header, 2 file bytes, 3 closing CR LF
    size_t m_nOffset = 0;
    int64_t m_nFileLeft = 0;  // file bytes still to send
    int m_nFileTarget;
    int m_nFileTag;
};

// A reply block (receive modes 1 and 2) that can be filled again: a reader
// that holds the only reference to one after taking its bytes offers it to
// its next exchange (CHttpProtocol::OfferReplyBlock), whose body is received
// into it when it fits, instead of into a new block (a recording file runs
// to megabytes: a fresh block per file costs its page faults every time).
class CHttpReplyBlock : public XData {
public:
    // A block of |length| bytes (at least 0), not zeroed, followed by a NUL.
    static CHttpReplyBlock* New(int length);
    int Capacity() const { return m_nCapacity; }
    // Sets the length to |length| (0..Capacity()) and writes the NUL after
    // it; false (nothing changed) when it does not fit.
    bool Fit(int length);

private:
    explicit CHttpReplyBlock(int capacity);
    int m_nCapacity;
};

// The fixed boundary of the SDK's multipart forms.
extern const char kHttpFormBoundary[];

class CHttpProtocol : public CProtocol {
public:
    // A chunk of a chunked body: data pointer and size.
    struct SChunk {
        const char* data;
        int size;
    };
    static constexpr int kMaxChunks = 64;

    CHttpProtocol();
    ~CHttpProtocol() override;

    int SetMethod(const char* method);
    int SetUrl(const char* path, const char* host, int port);
    int SetParam(const char* name, const char* value);
    int SetHeader(const char* name, const char* value);
    int SetHeaderInt(const char* name, int value);
    int SetContent(const char* text) override;
    int SetBinaryContent(const void* data, int length);
    int AddFormString(int target, int tag, const char* name, const char* value);
    int AddFormFile(int target, int tag, const char* name, const char* fileName, const char* filePath,
                    const char* contentType);
    // Download mode: a 2xx reply's body is written to a temporary file in
    // the same folder, which takes the name |path| only once the body is
    // whole; a failed or cut download leaves nothing new at |path|.
    virtual int SetDownloadFile(const char* path);
    int SetRecvMode(int mode);

    // Builds the request head (and a text or binary body). Returns null, with
    // a reason in GetRequestError, when a method, path, query, header or form
    // text carries a CR or LF.
    const char* BuildRequest(int* length) override;
    const char* GetRequestError() const { return m_requestError.c_str(); }

    // Parse results: 1 complete; 3 more bytes needed; 2 download bytes
    // consumed (the caller may reuse its buffer); 0 header incomplete; -1
    // malformed reply (or a download answered with a status other than 2xx);
    // -2 the download file cannot be created or written.
    virtual int Parse(const char* data, int length);
    virtual int ParseResponse(const char* data, int length, int* headerLength, int* bodyLength);
    // The peer closed the connection after |data| (the bytes not yet
    // consumed, as for ParseResponse). A reply without Content-Length and not
    // chunked ends here; returns the parse result at the end of the stream.
    int ParseAtClose(const char* data, int length);

    // The reply body as text (to its first NUL); in modes 1 and 2 the reply
    // block's while it is held.
    const char* GetContent() override { return m_pReply ? m_pReply->m_pBuf : m_content.c_str(); }
    int GetContentLength() override { return m_nBodyLength; }
    int GetHeaderLength() override { return m_nHeaderLength; }
    int GetStatusCode() const { return m_nStatus; }
    // After a reply parsed in memory: it leaves the connection open for
    // another exchange (HTTP/1.1 without "Connection: close", or 1.0 with
    // "keep-alive") and its body's end is known from its head (a length, or
    // no body) rather than from chunks or the close.
    bool ReplyKeepsConnection() const { return m_bKeepConnection; }
    // The whole reply body (binary-safe) after a complete parse outside
    // download mode. In modes 1 and 2 the body is kept only as the reply
    // block: it is copied out when asked for while the block is held.
    const std::string& GetBody() const;
    // Hands over the reply block (modes 1 and 2); the caller owns the
    // reference. The block is the only copy of the body the object made.

    XData* TakeReplyData();
    // A block the next reply's body may be received into (modes 1 and 2,
    // a body whose length the head gives, at most the block's capacity);
    // the object adds a reference. The caller must hold no other use of
    // its bytes: they are overwritten.
    void OfferReplyBlock(CHttpReplyBlock* block);
    // Receiving the body straight into the reply block (modes 1 and 2, in
    // memory, a body of known length): after a Parse of |data| (|length|
    // bytes, head included) that asked for more bytes, the block of the
    // body's length, with the body bytes of |data| copied in (*have of
    // *want). Null, and the reply left to Parse, when the reply is of
    // another kind or its body is longer than |maxBody|. The transport
    // receives the rest into the block and calls EndDirectBody once the
    // body is whole; the block becomes the reply block only then.
    char* BeginDirectBody(const char* data, int length, int maxBody, int* have, int* want);
    // The body begun by BeginDirectBody is whole: it becomes the reply
    // block (as a complete Parse makes it). Returns 1.
    int EndDirectBody();
    // The reply block (modes 1 and 2) while the object holds it, else null;
    // the object keeps its reference.
    XData* PeekReplyData() const { return m_pReply.get(); }
    const char* GetDownloadFile() const { return m_downloadPath.c_str(); }
    int GetRecvMode() const { return m_nRecvMode; }
    int GetBytesWritten() const { return static_cast<int>(m_nWritten); }

    int HasFormParts() const { return m_parts.empty() ? 0 : 1; }
    const std::vector<CFormData*>& GetFormParts() const { return m_parts; }
    const char* GetPartDelimiter() const { return m_partDelimiter.c_str(); }
    const char* GetCloseDelimiter() const { return m_closeDelimiter.c_str(); }

    const char* GetMethod() const { return m_method.c_str(); }
    const char* GetPath() const { return m_path.c_str(); }
    const char* GetHost() const { return m_host.c_str(); }
    int GetPort() const { return m_nPort; }

    void Clear() override;
    // Prepares a new attempt of the same request.
    void ResetReply();

    // Whether |data| holds a whole HTTP message: 1 complete, 2 body
    // incomplete, 0 header incomplete, -1 no header end within 2048 bytes (or
    // a malformed chunk line).
    static int CheckHttpPacket(const char* data, int length, int* headerLength, int* bodyLength);
    // What a caller that checks a message again after every read keeps
    // between the checks: the chunk walk resumes just past the last whole
    // chunk seen instead of starting over, so a body trickled in costs time
    // in proportion to its size. Reset when the message is taken.
    struct SCheckState {
        int chunkScan = 0;     // body offset just past the last whole chunk seen
        bool chunked = false;  // the message's body is chunked
        void Reset() { *this = SCheckState(); }
    };
    static int CheckHttpPacket(const char* data, int length, int* headerLength, int* bodyLength,
                               SCheckState* state);
    // The data of a whole chunked body (as CheckHttpPacket measured it), the
    // chunks in order; false when it is malformed or incomplete.
    static bool JoinChunks(const char* body, int length, std::string* out);
    // Value of the header line |name| (case-sensitive) in |header|: 0 found,
    // -1 bad arguments, -2 text over 1023 bytes, -3 absent.
    static int FindHeaderValue(const char* header, int length, const char* name, SZString& value);
    // The same over the whole NUL-terminated |header|.
    static int FindHeaderValue(const char* header, const char* name, SZString& value);
    static int ParseNumber(const char* text);
    // Hex number at the start of |text|; -1 when it does not fit an int.
    static int ParseHex(const char* text);
    // Chunks of a chunked body into |table| (kMaxChunks entries): 1 complete,
    // 2 incomplete, -1 malformed or more than kMaxChunks chunks.
    static int ParseChunks(const char* body, int length, SChunk* table, int* count);
    // An exchange that ended without its whole reply: a download to a file
    // leaves nothing behind (its temporary file is removed now, before the
    // failure is reported).
    void AbandonDownload() { CloseDownloadFile(); }

private:
    enum class Framing { kLength, kChunked, kToClose, kNone };
    struct SHead {
        int headerLength = 0;
        int status = 0;
        Framing framing = Framing::kNone;
        int contentLength = 0;
        bool keep = false;  // the reply leaves the connection open
    };
    int ReadHead(const char* data, int length, SHead* head) const;
    int ParseInMemory(const char* data, int length);
    int ParseDownload(const char* data, int length);
    int WriteDownload(const char* data, size_t length);
    int FeedChunked(const char* data, size_t length);
    void SetBody(const char* data, size_t length);
    // Closes an unfinished download and removes its temporary file.
    void CloseDownloadFile();
    // Closes the finished download and gives it its final name; false (and
    // nothing at the final name) when the file cannot be completed.
    bool FinishDownloadFile();

    std::string m_method = "POST";
    std::string m_path;
    std::string m_version = "HTTP/1.1";
    std::string m_host;
    int m_nPort = 0;
    std::map<std::string, std::string> m_headers;
    std::map<std::string, std::string> m_params;
    std::string m_content;
    std::vector<char> m_binary;  // a binary body; empty: none
    int m_nHeaderLength = 0;
    int m_nBodyLength = 0;
    std::vector<CFormData*> m_parts;
    std::string m_partDelimiter;
    std::string m_closeDelimiter;
    int m_nStatus = 0;
    std::string m_downloadPath;
    std::string m_downloadTemp;  // where the body goes until it is whole
    FILE* m_downloadFile = nullptr;
    int64_t m_nWritten = 0;
    int m_nDownloadState = 0;
    int m_nRecvMode = 0;
    CAutoRelease<XData> m_pReply;
    CAutoRelease<CHttpReplyBlock> m_pSpare;    // offered for the next body
    CAutoRelease<CHttpReplyBlock> m_pFilling;  // the body being received into

    std::string m_requestError;
    mutable std::string m_body;  // modes 1 and 2: filled from the block on demand
    bool m_bAtClose = false;
    bool m_bKeepConnection = false;
    Framing m_downloadFraming = Framing::kNone;
    // Chunked download: 0 size line, 1 data, 2 CR LF after data, 3 trailer, 4 done.
    int m_nChunkState = 0;
    int64_t m_nChunkLeft = 0;
    std::string m_chunkLine;
};
