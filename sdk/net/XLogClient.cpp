/*
 * Takes log lines as messages and passes each one, as the log flags allow, to a forward handle, a
 * size-limited file and a TCP log server. Configure sets the targets and closes a socket or file
 * that no longer fits them; WriteLog then opens the file and connects lazily, when a line needs
 * them. SendFile uploads a whole file in numbered packets over the same socket and the same packet
 * sequence. The free function XLogClient_Config creates the client if needed and configures it by
 * message.
 */
#include "sdk/net/XLogClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/net/NetSocket.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XTime.h"
#include "sdk/runtime/XWndSink.h"

namespace {

constexpr int64_t kCutAbove = 500000;  // the file is cut once it passes this size
constexpr int64_t kKeepBytes = 250000;
// Shortest time between two connect attempts made for log lines. It spares each line a wait of up
// to kConnectTimeoutMs while the server is down.
constexpr uint64_t kReconnectPauseMs = 10001;
constexpr int kConnectTimeoutMs = 4000;
constexpr int kLineSendTimeoutMs = 500;
constexpr int kFileSendTimeoutMs = 4000;
constexpr int kFilePart = 1000;
constexpr int kNameField = 128;

std::mutex g_createLock;

void Put32(char* p, uint32_t v) {
    // Lowest byte first, whatever the byte order of the machine: 121209 is 0x1D979 and is written
    // as 79 D9 01 00.
    for (int i = 0; i < 4; ++i) p[i] = char(v >> (8 * i));
}

}  // namespace

char* MakeLogPacket(int* totalLen, int type, int seq, const void* payload, int len) {
    if (len < 0 || !payload) len = 0;
    // The trailing () zeroes the buffer, which is what fills the 20 reserved header bytes. The
    // caller frees the packet with delete[].
    char* p = new char[size_t(len) + LOG_PACKET_HEAD]();
    Put32(p, LOG_PACKET_MAGIC);
    Put32(p + 4, uint32_t(type));
    Put32(p + 8, uint32_t(seq));
    Put32(p + 12, uint32_t(len));
    if (len > 0) memcpy(p + LOG_PACKET_HEAD, payload, size_t(len));
    if (totalLen) *totalLen = len + LOG_PACKET_HEAD;
    return p;
}

XLogClient::XLogClient() : CMSGObject(nullptr) {}

XLogClient::~XLogClient() {
    Stop();
    // The handle is cleared only while it still names this object, so the end of an old client
    // does not unregister a newer one.
    if (GetLogClientHandle() == m_hObject) SetLogClientHandle(0);
    if (m_pFile) fclose(m_pFile);
    SKT_Close(&m_hSocket);
}

int XLogClient::OnMsg(XMSG* pMsg) {
    switch (pMsg->id) {
        case XLOGCLIENT_MSG_CONFIG:
            Configure(pMsg);
            return 0;
        case XLOG_MSG_LINE:
            WriteLog(pMsg->szStr);
            return 0;
        case XLOGCLIENT_MSG_SEND_FILE:
            // The request message itself goes back as the answer, with its param1 overwritten by
            // the result.
            pMsg->param1 = SendFile(pMsg->szStr);
            PostMsg(pMsg->sender, pMsg);
            return 0;
        case XLOGCLIENT_MSG_CRASH:
            XTrace("\nELOG_APP_CRASH : %s\n", pMsg->szStr);
            if (m_hForward != 0)
                SendResultToWnd(m_hObject, m_hForward, 1, 0, 0, 0, pMsg->szStr, nullptr, 0, 0);
            return 0;
        case XLOG_MSG_CALL_TIMEOUT: {
            char buf[128];
            FormatCallTimeOut(buf, sizeof buf, pMsg->szStr);
            XTrace("%s", buf);
            WriteLog(buf);
            return 0;
        }
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

void XLogClient::Configure(XMSG* pMsg) {
    XString* texts = pMsg->Payload<XString>();
    const char* server = texts && texts->m_nCount > 0 ? texts->m_ppStr[0] : "";
    const char* path = texts && texts->m_nCount > 1 ? texts->m_ppStr[1] : "";
    // This compares with the old server and port, so it must run before the new values are stored
    // below.
    if (strcmp(server, m_strServer.c_str()) != 0 || pMsg->param1 != m_nPort) {
        SKT_Close(&m_hSocket);
        // A new server is tried at the next line, without the pause left by the old one.
        m_nLastConnectTime = 0;
    }
    // A new log file: the old one is no longer written.
    if (m_pFile && strcmp(path, m_strLogFile.c_str()) != 0) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_strServer = server;
    m_nPort = pMsg->param1;
    m_strLogFile = path;
    SetLogFlags(pMsg->param2);
    m_hForward = pMsg->param3;
    if (*path) {
        MakeDirs(path);
        int64_t size = GetFileSize(path);
        m_nFileSize = size > 0 ? size : 0;
    }
    // Comes last because the upload reads the server, port and log file name stored above.
    SendCrashFiles();
}

bool XLogClient::OpenLogFile() {
    if (m_pFile) return true;
    m_pFile = fopen(m_strLogFile.c_str(), "a+b");
    if (!m_pFile) return false;
    // Where the position of a file opened for appending starts differs between C libraries, so it
    // is moved to the end before the size is read.
    fseeko(m_pFile, 0, SEEK_END);
    m_nFileSize = ftello(m_pFile);
    return true;
}

// Keeps bytes 250,000 to 499,999 of the file. They go to a new file that
// replaces the old one in one step, so a failure leaves the old file whole.
void XLogClient::CutLogFile() {
    std::vector<char> keep(kKeepBytes);
    fflush(m_pFile);
    if (fseeko(m_pFile, kKeepBytes, SEEK_SET) != 0) return;
    size_t got = fread(keep.data(), 1, keep.size(), m_pFile);
    // The temporary file lies beside the log because rename() cannot move a file to another file
    // system.
    std::string tmp = std::string(m_strLogFile.c_str()) + ".cut";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return;
    bool ok = fwrite(keep.data(), 1, got, f) == got;
    // Buffered bytes may reach the disk only in fclose, so its result counts as part of the write.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), m_strLogFile.c_str()) != 0) {
        unlink(tmp.c_str());
        return;
    }
    // After the rename the open handle still refers to the replaced file, so the log is opened
    // again by name. If that fails, m_pFile is null and WriteLog skips the file for this line.
    fclose(m_pFile);
    m_pFile = fopen(m_strLogFile.c_str(), "a+b");
    m_nFileSize = int64_t(got);
}

bool XLogClient::ConnectServer() {
    if (m_hSocket >= 0) return true;
    if (m_strServer.Length() == 0 || m_nPort <= 0) return false;
    m_hSocket = SKT_Connect(m_strServer.c_str(), m_nPort, kConnectTimeoutMs);
    return m_hSocket >= 0;
}

int XLogClient::WriteLog(const char* text) {
    if (!text || !*text) return -1;
    const int flags = GetLogFlags();
    if ((flags & XLOG_FLAG_PRINT) && m_hForward != 0)
        SendResultToWnd(m_hObject, m_hForward, 1, 0, 0, 0, text, nullptr, 0, 0);
    if ((flags & XLOG_FLAG_FILE) && m_strLogFile.Length() > 0 && OpenLogFile()) {
        // The size is checked before the line is added, so the file may pass the limit by one
        // line. If a cut fails, the size stays above the limit and the next line tries again.
        if (m_nFileSize > kCutAbove) CutLogFile();
        if (m_pFile) {
            char when[32];
            GetTimeString(when);
            int head = fprintf(m_pFile, ">>%d-Time:%s<<\n", TakeLogLineNumber(), when);
            if (head > 0) m_nFileSize += head;
            size_t len = strlen(text);
            size_t wrote = fwrite(text, 1, len, m_pFile);
            m_nFileSize += int64_t(wrote);
            if (wrote != len || fflush(m_pFile) != 0) {
                // After a failed write the file is closed; the next line opens it again and
                // OpenLogFile measures its real size.
                fclose(m_pFile);
                m_pFile = nullptr;
            }
        }
    }
    if (flags & XLOG_FLAG_NO_SERVER) return 0;
    if (m_hSocket < 0) {
        uint64_t now = XClock::NowMs();
        // After an attempt at 50000, lines up to 60000 skip the server and a line at 60001 tries
        // again. The time is stored before connecting, so the connect's own duration counts
        // towards the pause.
        if (m_nLastConnectTime != 0 && now - m_nLastConnectTime < kReconnectPauseMs) return 0;
        m_nLastConnectTime = now;
        if (!ConnectServer()) return 0;
    }
    int total = 0;
    char* pkt = MakeLogPacket(&total, LOG_PACKET_LINE, m_nPacketSeq++, text, int(strlen(text)) + 1);
    // A failed send closes the socket and sets m_hSocket to -1, so the next line goes through the
    // reconnect check above.
    int r = SKT_Send(&m_hSocket, pkt, total, kLineSendTimeoutMs);
    delete[] pkt;
    return r;
}

int XLogClient::SendFile(const char* path) {
    if (!path) return EE_OPEN_FILE;
    // The live log is closed before it is uploaded, which flushes it; the next line opens it
    // again.
    if (m_pFile && strcmp(path, m_strLogFile.c_str()) == 0) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    // Opening comes before connecting, so a missing file costs no connect attempt. SendCrashFiles
    // relies on this when few of its ten names exist.
    FILE* f = fopen(path, "rb");
    if (!f) return EE_OPEN_FILE;
    if (!ConnectServer()) {
        fclose(f);
        return EE_NO_CONNECT;
    }
    fseeko(f, 0, SEEK_END);
    long length = long(ftello(f));
    fseeko(f, 0, SEEK_SET);
    XTrace("[File Lenght][%ld]\n", length);
    std::vector<char> payload(kNameField + kFilePart);
    long sent = 0, payloadSent = 0;
    int result = 0;
    do {
        bool first = sent == 0;
        long left = length - sent;
        int part = int(left < kFilePart ? left : kFilePart);
        int type = LOG_PACKET_FILE_MIDDLE;
        // The test for the last part comes first, so a file of up to 1000 bytes is one last part
        // with no first. A file of 2500 bytes goes out as first (1000), middle (1000) and last
        // (500), with payloads of 1128, 1000 and 628 bytes.
        if (left <= kFilePart)
            type = LOG_PACKET_FILE_LAST;
        else if (first)
            type = LOG_PACKET_FILE_FIRST;
        int off = type == LOG_PACKET_FILE_MIDDLE ? 0 : kNameField;
        // The buffer is reused, so the name field is zeroed again after a middle part has put file
        // data there.
        memset(payload.data(), 0, kNameField);
        int got = part > 0 ? int(fread(payload.data() + off, 1, size_t(part), f)) : 0;
        int len = off + got;
        if (part > 0 && got <= 0) {
            type = LOG_PACKET_FILE_LAST;  // the file ended early
            len = 0;
        } else if (length == 0) {
            len = 0;  // an empty file: one last part without payload
        }
        int total = 0;
        char* pkt = MakeLogPacket(&total, type, m_nPacketSeq++, payload.data(), len);
        payloadSent += len;
        XTrace("Send = %ld, %ld\n", length + payloadSent, sent + got);
        int r = SKT_Send(&m_hSocket, pkt, total, kFileSendTimeoutMs);
        delete[] pkt;
        if (r != 0) {
            result = EE_NO_CONNECT;
            break;
        }
        sent += got > 0 ? got : 0;
        // Ends the loop for an empty file and for one that shrank during the upload, where |sent|
        // does not reach |length|.
        if (type == LOG_PACKET_FILE_LAST) break;
    } while (sent < length);
    fclose(f);
    return result;
}

int XLogClient::SendCrashFiles() {
    // Without a log file there is no place for crash files.
    if (m_strLogFile.Length() == 0) return 0;
    int r = 0;
    for (int i = 0; i < 10; ++i) {
        char path[512];
        snprintf(path, sizeof path, "%s.crash_%d.txt", m_strLogFile.c_str(), i);
        r = SendFile(path);
        if (r == 0) {
            // A crash file is deleted only after a full upload; otherwise it stays for the next
            // configuration.
            unlink(path);
            XTrace("CRASH:SendFile Sucessfull[%s]\n", path);
        } else {
            XTrace("CRASH: SendFile failed[%s]\n", path);
        }
    }
    return r == 0 ? 0 : -1;
}

int XLogClient_Config(int hForward, const char* server, int port, const char* logFile, int flags) {
    int h;
    {
        // The lock covers both the check and the creation, so two threads configuring at once
        // share one client.
        std::lock_guard<std::mutex> g(g_createLock);
        h = GetLogClientHandle();
        if (!IsObjValid(h)) {
            XLogClient* client = new XLogClient();
            h = client->GetHandle();
            SetLogClientHandle(h);
        }
    }
    XString* texts = new XString(server ? server : "", logFile ? logFile : "");
    XMSG* msg = new XMSG(-1, XLOGCLIENT_MSG_CONFIG, port, flags, hForward, nullptr, nullptr, texts);
    return PostMsg(h, msg) == 0 ? 0 : -1;
}

int XLogClient_SendCrashLog(const char* /*tag*/, const char* /*text*/) {
    return 0;
}
