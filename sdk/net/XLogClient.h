// XLogClient: the SDK's single log client. It receives every line of the log
// function (XLog), forwards lines to a UI receiver handle, appends them to a
// log file kept below a size limit, and sends them to a log server over TCP.
// At every configuration it also uploads the crash files next to the log file.
//
// Log server packet (integers 32-bit little-endian): magic 121209, type (1
// line, 2 first / 3 middle / 4 last part of a file), sequence, payload length,
// 20 reserved bytes, then the payload. A line is sent with its NUL; file parts
// carry up to 1,000 bytes, the first and the last behind a 128-byte name field
// (all zero).
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdk/runtime/CMSGObject.h"

enum {
    XLOGCLIENT_MSG_CONFIG =
        0,  // pObject XString(server, log file), param1 port, param2 flags, param3 forward handle
    XLOGCLIENT_MSG_SEND_FILE = 2,  // szStr path; answered to the sender with param1 = SendFile's result
    XLOGCLIENT_MSG_CRASH = 5,      // szStr crash text
};

enum { LOG_PACKET_LINE = 1, LOG_PACKET_FILE_FIRST = 2, LOG_PACKET_FILE_MIDDLE = 3, LOG_PACKET_FILE_LAST = 4 };

constexpr int LOG_PACKET_MAGIC = 121209;
constexpr int LOG_PACKET_HEAD = 36;

class XLogClient : public CMSGObject {
public:
    XLogClient();
    ~XLogClient() override;

    int OnMsg(XMSG* pMsg) override;

    // 0 or the send result; -1 for a null or empty text.
    int WriteLog(const char* text);
    // 0, EE_NO_CONNECT (no connection or a send failed) or EE_OPEN_FILE (cannot open).
    int SendFile(const char* path);
    // Uploads "<log file>.crash_<i>.txt" for i = 0..9 and deletes what went
    // out; 0, or -1 when the last attempt failed.
    int SendCrashFiles();

private:
    void Configure(XMSG* pMsg);
    bool OpenLogFile();
    void CutLogFile();
    bool ConnectServer();

    SZString m_strServer;
    int m_nPort = 0;
    int m_hSocket = -1;
    SZString m_strLogFile;
    int m_nPacketSeq = 0;
    uint64_t m_nLastConnectTime = 0;  // SDK clock, ms; 0: never tried
    int m_hForward = 0;
    int64_t m_nFileSize = 0;
    FILE* m_pFile = nullptr;
};

// Creates the client when the log client handle names no live object, then
// posts it its configuration. 0 when the message was accepted, -1 otherwise.
int XLogClient_Config(int hForward, const char* server, int port, const char* logFile, int flags);
// Does nothing; 0.
int XLogClient_SendCrashLog(const char* tag, const char* text);
// A new[] packet of payload length + 36 bytes; *totalLen receives its length.
char* MakeLogPacket(int* totalLen, int type, int seq, const void* payload, int len);
