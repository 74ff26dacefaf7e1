// websrv: the emulated account, device-list and square servers for the shell.
//   websrv [--bind ADDR] [--port N] [--log FILE] [USER:PASSWORD:USERID] ...
//          [--device USER:MAC:NAME:DEVUSER:DEVPASS] ...
//          [--page PATH FILE] ... [--play-record SERIAL RECORD_FILE STREAM_URL] ...
//          [--login-data FILE] [--uploads FILE] [--pms-code SERIAL:CODE] ...
//          [--info-port N]
// --info-port also runs the legacy info server on that port, answering
// logins from the same accounts and device lists (a password changed here
// counts there too).
// The secrets are the SDK's default settings; set them with
//   --sign1 PREFIX:MOD --sign2 PREFIX:MOD --scramble MOD --token KEY:POS
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "InfoSrv.h"
#include "WebSrv.h"
#include "peers/PeerMain.h"

namespace {

// Splits at every ':' and keeps empty fields, so the result has at least one element: "a:b:" gives
// "a", "b" and "". There is no escape, so no field can hold a colon itself. A --device value whose
// MAC is written with colons has more than five fields and ends in the usage text.
std::vector<std::string> Fields(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t at = s.find(':', pos);
        out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) return out;
        pos = at + 1;
    }
}

// Reads in binary mode so that the bytes arrive unchanged. When the file cannot be opened, *out
// keeps its old value; an empty file counts as read and gives an empty string.
bool ReadAll(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

// The info server's answer to a login (5030): result 1 for an unknown user,
// 2 for a wrong password, 3 for an account without devices, else the
// account's devices.
infosrv::SScript LegacyLogin(websrv::WebSrv& srv, const std::string& name, const std::string& password) {
    infosrv::SScript s;
    websrv::User u;
    if (!srv.GetUser(name, &u)) {
        s.result = 1;
        return s;
    }
    // The name is looked up before the password is compared, so an unknown user gets 1 whatever
    // password came with it. The three refusals return before any XML is built.
    if (u.password != password) {
        s.result = 2;
        return s;
    }
    const std::vector<websrv::Device> devices = srv.Devices(name);
    if (devices.empty()) {
        s.result = 3;
        return s;
    }
    s.result = 0;
    // Builds one child element, or nothing at all for an empty value, so a field the device lacks
    // is left out instead of sent as an empty tag. Only the value is escaped; the element names
    // are literals from the calls below.
    auto text = [](const char* element, const std::string& value) {
        return value.empty() ? std::string()
                             : "        <" + std::string(element) + ">" + infosrv::XmlEscape(value) + "</" +
                                   element + ">\n";
    };
    s.xml = "<LoginMessage>\n";
    for (const websrv::Device& d : devices)
        s.xml += "    <Device>\n" + text("DeviceID", d.mac) + text("Alias", d.name) +
                 text("LoginName", d.username) + text("LoginPsw", d.password) + text("DeviceIP", d.ip) +
                 text("TcpPort", d.port) + text("DeviceType", d.type) + "    </Device>\n";
    s.xml += "</LoginMessage>\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // These defaults can be replaced by options until the server is built from them after the
    // argument loop.
    websrv::Secrets secrets;
    secrets.signPrefix1 = "k7v2q9m4x1b8c3";
    secrets.signModulus1 = 5;
    secrets.signPrefix2 = "kiv_sign_account";
    secrets.signModulus2 = 7;
    secrets.scrambleModulus = 6;
    secrets.tokenKey = "brindletoken1";
    secrets.tokenPos = 8;
    std::string bind = "127.0.0.1", log;
    int port = 0;
    std::vector<websrv::User> users;
    std::vector<std::vector<std::string>> devices;
    std::vector<std::pair<std::string, std::string>> pages;  // path, body
    std::vector<std::vector<std::string>> records;           // serial, record, url
    std::string loginData;
    std::string uploads;                             // JSON of albums, photos and videos
    std::vector<std::vector<std::string>> pmsCodes;  // serial, code
    // Negative means no info server. Zero does not: --info-port 0 still turns it on.
    int infoPort = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        // Splits the next argument before it is known whether this option takes one. The branches
        // below use the field count to decide if the value fits.
        std::vector<std::string> f = more ? Fields(argv[i + 1]) : std::vector<std::string>{};
        if (a == "--bind" && more) {
            bind = argv[++i];
        } else if (a == "--port" && more) {
            port = atoi(argv[++i]);
        } else if (a == "--log" && more) {
            log = argv[++i];
        } else if (a == "--sign1" && more && f.size() == 2) {
            // f is a copy of the split value, so ++i only has to step over the argument that was
            // already read.
            secrets.signPrefix1 = f[0], secrets.signModulus1 = atoi(f[1].c_str()), ++i;
        } else if (a == "--sign2" && more && f.size() == 2) {
            secrets.signPrefix2 = f[0], secrets.signModulus2 = atoi(f[1].c_str()), ++i;
        } else if (a == "--scramble" && more) {
            secrets.scrambleModulus = atoi(argv[++i]);
        } else if (a == "--token" && more && f.size() == 2) {
            secrets.tokenKey = f[0], secrets.tokenPos = atoi(f[1].c_str()), ++i;
        } else if (a == "--device" && more && f.size() == 5) {
            devices.push_back(f), ++i;
        } else if (a == "--page" && i + 2 < argc) {
            std::string body;
            if (!ReadAll(argv[i + 2], &body)) {
                fprintf(stderr, "websrv: cannot read %s\n", argv[i + 2]);
                return 2;
            }
            pages.emplace_back(argv[i + 1], body);
            i += 2;
        } else if (a == "--play-record" && i + 3 < argc) {
            std::string record;
            if (!ReadAll(argv[i + 2], &record)) {
                fprintf(stderr, "websrv: cannot read %s\n", argv[i + 2]);
                return 2;
            }
            records.push_back({argv[i + 1], record, argv[i + 3]});
            i += 3;
        } else if (a == "--login-data" && more) {
            if (!ReadAll(argv[++i], &loginData)) {
                // The index was already advanced in the call above, so argv[i] is the file path
                // here and not the option.
                fprintf(stderr, "websrv: cannot read %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--uploads" && more) {
            if (!ReadAll(argv[++i], &uploads)) {
                fprintf(stderr, "websrv: cannot read %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--pms-code" && more && f.size() == 2) {
            pmsCodes.push_back(f), ++i;
        } else if (a == "--info-port" && more) {
            infoPort = atoi(argv[++i]);
        } else if (Fields(a).size() == 3) {
            std::vector<std::string> u = Fields(a);
            users.push_back({u[0], u[1], u[2], "", ""});
        } else {
            fprintf(stderr,
                    "usage: websrv [--bind ADDR] [--port N] [--log FILE] [USER:PASSWORD:USERID] ...\n"
                    "              [--device USER:MAC:NAME:DEVUSER:DEVPASS] ...\n"
                    "              [--page PATH FILE] ... [--play-record SERIAL RECORD_FILE STREAM_URL] ...\n"
                    "              [--login-data FILE] [--uploads FILE] [--pms-code SERIAL:CODE] ...\n"
                    "              [--info-port N]\n");
            return 2;
        }
    }
    // Built only after all arguments are read, so options may come in any order: a --device may
    // precede its user, and a late --token still counts.
    websrv::WebSrv srv(secrets, bind, port);
    for (const websrv::User& u : users) srv.AddUser(u);
    for (const auto& d : devices) {
        websrv::Device dev;
        dev.mac = d[1], dev.name = d[2], dev.username = d[3], dev.password = d[4];
        // Looks for codes whose serial equals the device's MAC field exactly. If a serial was
        // given twice, the later code wins.
        for (const auto& c : pmsCodes)
            if (c[0] == dev.mac) dev.pms = c[1];
        srv.AddDevice(d[0], dev);
    }
    // Every code is also stored on its own, including those for serials that no --device names.
    // The Device here only carries the serial and the code.
    for (const auto& c : pmsCodes) {
        websrv::Device codes;
        codes.mac = c[0], codes.pms = c[1];
        srv.SetCodes(codes);
    }
    for (const auto& p : pages) srv.SetPage(p.first, p.second);
    for (const auto& r : records) srv.SetPlayRecord(r[0], r[1], r[2]);
    // An empty file has the same effect as leaving the option out, here and for the uploads.
    if (!loginData.empty()) srv.SetLoginData(loginData);
    if (!uploads.empty() && !srv.LoadUploads(uploads)) {
        fprintf(stderr, "websrv: the uploads file is no JSON object\n");
        return 2;
    }
    if (!log.empty()) srv.SetLogFile(log);
    // The object exists even when the info server is off, because the lambdas below refer to it;
    // the port 0 is then never used, as Start is not called.
    infosrv::InfoSrv info(bind, infoPort < 0 ? 0 : infoPort);
    // The info server's logins know no user id: their account calls carry none.
    if (infoPort >= 0) srv.SetLegacyLogins(true);
    if (infoPort >= 0)
        info.SetAnswer([&srv](const infosrv::SRequest& r, infosrv::SScript* s) {
            if (r.id == 5030)
                *s = LegacyLogin(srv, r.root.ChildText("UserName"), r.root.ChildText("Password"));
        });
    peers::PeerLife life;
    life.start = [&] {
        if (!srv.Start()) {
            fprintf(stderr, "websrv: cannot bind %s:%d\n", bind.c_str(), port);
            return false;
        }
        if (infoPort >= 0 && !info.Start()) {
            fprintf(stderr, "websrv: the info server cannot listen on %s:%d\n", bind.c_str(), infoPort);
            // The web server is already running at this point, so it is stopped again before the
            // failure is returned.
            srv.Stop();
            return false;
        }
        return true;
    };
    // Takes the port numbers from the servers and not from the arguments, so the line shows what
    // Port() reports even when 0 was asked for.
    life.ready = [&] {
        return "websrv port " + std::to_string(srv.Port()) +
               (infoPort >= 0 ? " info port " + std::to_string(info.Port()) : "");
    };
    life.readyTo = stderr;
    life.stop = [&] {
        // The info server goes first because its callback reads srv.
        if (infoPort >= 0) info.Stop();
        srv.Stop();
    };
    // The lambdas in life refer to locals of main, which stay alive until this call returns.
    return peers::RunPeer(life);
}
