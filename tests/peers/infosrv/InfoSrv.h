// infosrv: the legacy info server (XML over TCP), for tests.
//
// One exchange per connection. A request is a 16-byte header of four
// little-endian words {101, message id, XML length, 0}, the XML document and,
// for every message but the update query (5110), one NUL. The server reads
// the document with its own strict reader of TinyXML's print layout (four
// blanks per level, text elements on one line, " />" for empty ones, a line
// feed after the root) and logs every request. The reply is {101, reply id,
// XML length, result word} and the XML; reply id, result word, XML, a delay,
// a reply cut short or announcing more bytes than it sends, and a server that
// never answers are scripted per request id.
#pragma once

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace infosrv {

// An element: its name, attributes in order, its text (text elements) and
// its child elements (other elements).
struct SXmlNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
    std::vector<SXmlNode> children;

    const SXmlNode* Child(const std::string& childName) const;
    // The text of the first child of that name ("" when absent).
    std::string ChildText(const std::string& childName) const;
    // Names of the children, in order.
    std::vector<std::string> ChildNames() const;
};

// Reads a document printed in TinyXML's layout. False, with the reason, for
// anything else (wrong indentation, missing line feed, bad entity, ...).
bool ParseXml(const std::string& text, SXmlNode* root, std::string* why);

// Encodes a text as TinyXML does (&amp; &lt; &gt; &quot; &apos;, &#xNN; below 32).
std::string XmlEscape(const std::string& text);

// One request as it arrived.
struct SRequest {
    std::string raw;     // every byte read
    int32_t mark = 0;    // header word 1
    int32_t id = 0;      // header word 2
    int32_t length = 0;  // header word 3
    int32_t zero = 0;    // header word 4
    bool nul = false;    // one NUL followed the XML
    bool good = false;   // header, layout and trailer as the message requires
    std::string why;     // the failed check
    std::string xml;
    SXmlNode root;
    std::string local;  // the address the connection came in on
};

// What the server does with a request of one id.
struct SScript {
    int32_t result = 1;
    int32_t replyId = -1;             // -1: the request id + 1
    std::string xml;                  // reply document ("" for a header-only reply)
    int delayMs = 0;                  // real milliseconds before the reply
    int32_t lengthField = INT32_MIN;  // INT32_MIN: the XML's own length
    int sendXmlBytes = -1;            // -1: all of the XML, else only that many, then close
    bool holdOpen = false;            // keep the connection open after the reply
    bool silent = false;              // read the request, never answer, keep the connection open
};

class InfoSrv {
public:
    explicit InfoSrv(std::string bindAddr = "127.0.0.1", int port = 0);
    ~InfoSrv();
    bool Start();
    void Stop();
    int Port() const { return m_port; }

    // The script of a request id; ids without one get {result 1, no XML}.
    void SetScript(int32_t requestId, const SScript& script);
    // The script of the ids that have none of their own.
    void SetDefault(const SScript& script);
    // Answers good requests of ids without a script of their own: it may
    // fill the script (it starts as the default) from the request. Called
    // on the connection's thread.
    using Answer = std::function<void(const SRequest& request, SScript* script)>;
    void SetAnswer(Answer answer);

    std::vector<SRequest> Requests() const;
    bool WaitForRequests(size_t count, int timeoutMs) const;
    int Connections() const;
    int BadRequests() const;

private:
    void AcceptLoop();
    void Serve(int fd);
    bool ReadExact(int fd, std::string* out, size_t n);
    // Waits (real ms, -1 without end) for the peer to close or the server to stop.
    void WaitClosed(int fd, int ms);

    std::string m_bind;
    int m_port;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_accept;
    std::vector<std::thread> m_conns;
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    std::map<int32_t, SScript> m_scripts;
    SScript m_default;
    Answer m_answer;
    std::vector<SRequest> m_requests;
    int m_connections = 0;
    int m_bad = 0;
};

}  // namespace infosrv
