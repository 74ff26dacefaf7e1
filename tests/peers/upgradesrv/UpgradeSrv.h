// upgradesrv: the cloud's firmware upgrade server on one loopback port.
//
//   POST http://host:port/list      {"UUID":"MoblieAPP","DevID":key,"DevType":name,
//                                    "CurVersion":"YYYY-MM-DD","Expect":"Latest",
//                                    "Language":...,"Manual":"True"}
//        200 with the newest firmware of that key dated after CurVersion:
//        {"DevID","FileName","Date","FileSize","FileLevel","ChangeLog"}; 204 when
//        there is none
//   POST http://host:port/download  {"UUID":"MoblieAPP","DevID","FileName","Date",
//                                    "Manual":"True"}
//        200 with the file's bytes; 404 when no such file
//
// Every request is checked strictly (request line with the absolute target,
// the exact header set in byte order of the names, the body's length and
// its exact text: members, their order, the "\r\n" layout and the values);
// a request that fails is answered 400 and logged with the reason.
//
// Scripted answers (per path, used once each) give another status and body,
// a delay, a slow transfer (pieces with pauses), a transfer cut short (the
// full length announced, part of the body sent, then closed) or a dropped
// connection. Every request is logged in memory.
//
// This is the server side: it shares no code with the SDK.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MiniHttp.h"

namespace upgradesrv {

struct Firmware {
    std::string devId;     // the version key
    std::string fileName;  // as the server names it
    std::string date;      // "YYYY-MM-DD"
    std::string bytes;     // the file
    long fileSize = -1;    // "FileSize" announced; -1: the real size
    std::string fileLevel = "1";
    std::string changeLog = "fixes";
};

struct Scripted {
    int status = 0;    // 0: the normal answer's status
    bool raw = false;  // |body| in place of the normal body
    std::string body;
    int delayMs = 0;       // real time before the answer
    size_t pieceSize = 0;  // >0: the answer in pieces of this size ...
    int pieceDelayMs = 0;  // ... each this long after the one before
    long cutAfter = -1;    // >=0: only this many body bytes, then close
    bool drop = false;     // close without an answer
};

struct Entry {
    std::string path;  // "/list", "/download" or the target
    std::string line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::map<std::string, std::string> fields;  // the body's members
    std::string error;
    int status = 0;
};

class UpgradeSrv {
public:
    explicit UpgradeSrv(std::string bindAddr = "127.0.0.1");
    ~UpgradeSrv();
    UpgradeSrv(const UpgradeSrv&) = delete;
    UpgradeSrv& operator=(const UpgradeSrv&) = delete;

    bool Start(int port = 0);
    void Stop();
    int Port() const { return m_server.Port(); }
    const std::string& Host() const { return m_server.Host(); }

    void AddFirmware(const Firmware& f);
    // The script for the next request of "/list" or "/download".
    void Script(const std::string& path, const Scripted& s);
    // Drops the scripts not used yet.
    void ClearScripts();

    std::vector<Entry> Log();
    std::vector<Entry> Log(const std::string& path);
    std::vector<std::string> Errors();
    bool WaitRequests(const std::string& path, size_t n, int timeoutMs = 15000);

private:
    void Handle(minihttp::Conn& conn, const minihttp::Request& req);
    void Check(const minihttp::Request& req, Entry* e);
    void Record(const Entry& e);

    minihttp::Server m_server;
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<Firmware> m_firmware;
    std::map<std::string, std::deque<Scripted>> m_scripts;
    std::vector<Entry> m_log;
};

}  // namespace upgradesrv
