// devemu: an emulated device on a TCP port, scriptable through a control socket.
//
//   devemu [--bind ADDR] [--port N] [--control-port N | --control-fd FD] [--user NAME] [--password TEXT]
//          [--channels N] [--extra-channels N] [--type TEXT] [--log FILE] [--config NAME=JSON]...
//          [--config-dir DIR]
//          [--lan-search [--sn TEXT] [--mac TEXT] [--host-name TEXT] [--host-ip ADDR]]
//          [--accessory socket|bulb] [--persona sports] [--channeldot-pbm FILE] [--live FILE [--live-rate N]]
//          [--playback FILE]
//          [--file 'CHANNEL BEGIN END [MARKS]']... [--picture 'CHANNEL TIME [MARKS]']... [--picture-file JPEG]
//          [--record-download FILE [--record-download-rate BYTES_PER_S]]
//          [--pictures DIR]
//
// --control-fd serves the control lines on a listening socket made by the
// caller (one on the host's loopback when devemu runs in a private network
// namespace).
// --file stores a recording (times YYYY-MM-DDThh:mm:ss; see ReqSim.h),
// --playback gives the device stream its recordings play back, --picture
// stores a picture file, and --picture-file is what every thumbnail and
// picture download sends. --record-download is what a download of a
// recording sends (a device-stream file), at the given rate.
//
// --config-dir stores the member <name> of every "<name>.json" in DIR (whole
// answers as a device sends them) under <name>; --config given later wins.
//
// --channeldot-pbm writes every accepted title bitmap (1050) to FILE as PBM.
// --accessory makes it a smart socket or bulb socket (see AccessorySim.h);
// --persona sports a sports camera (see SportsSim.h).
// --pictures DIR serves the sports camera's pictures kept in DIR (see
// PictureStore.h): calendar, counts, lists, groups, thumbnails, downloads
// and deletion.
// --lan-search also answers LAN search requests on UDP port 34569 (run it in
// a private network namespace: the port is fixed and answers are broadcast).
//
// Prints "devemu port <device port> control <control port>" once it listens,
// then serves until it is killed or its standard input closes with --stdin-quit.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "AccessorySim.h"
#include "DevCmdSim.h"
#include "DevEmu.h"
#include "LanSearch.h"
#include "MediaSim.h"
#include "PictureStore.h"
#include "ReqSim.h"
#include "SportsSim.h"
#include "TitleSim.h"
#include "peers/PeerMain.h"

int main(int argc, char** argv) {
    devemu::Options opt;
    opt.controlPort = 0;
    std::vector<std::pair<std::string, std::string>> configs;
    std::vector<std::string> configDirs;
    bool stdinQuit = false;
    std::string channelDotPbm;
    bool lanSearch = false;
    std::string liveFile;
    std::string talkWav;
    std::string playbackFile;
    std::string recordDownloadFile;
    long long recordDownloadRate = 0;
    std::vector<std::string> storedFiles, storedPictures;
    std::string pictureFile;
    int64_t liveRate = 0;
    devemu::LanOptions lan;
    bool accessory = false;
    bool sports = false;
    std::string picturesDir;
    devemu::AccessorySim::Kind accessoryKind = devemu::AccessorySim::Kind::kSocket;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                fprintf(stderr, "devemu: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--bind")
            opt.bindAddr = next();
        else if (a == "--port")
            opt.port = atoi(next().c_str());
        else if (a == "--control-port")
            opt.controlPort = atoi(next().c_str());
        else if (a == "--control-fd")
            opt.controlFd = atoi(next().c_str());
        else if (a == "--user")
            opt.user = next();
        else if (a == "--password")
            opt.password = next();
        else if (a == "--channels")
            opt.channelNum = atoi(next().c_str());
        else if (a == "--extra-channels")
            opt.extraChannel = atoi(next().c_str());
        else if (a == "--type")
            opt.deviceType = next();
        else if (a == "--log")
            opt.logPath = next();
        else if (a == "--config") {
            std::string v = next();
            size_t eq = v.find('=');
            if (eq == std::string::npos) {
                fprintf(stderr, "devemu: --config NAME=JSON\n");
                return 2;
            }
            configs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--config-dir")
            configDirs.push_back(next());
        else if (a == "--lan-search")
            lanSearch = true;
        else if (a == "--sn")
            lan.sn = next();
        else if (a == "--mac")
            lan.mac = next();
        else if (a == "--host-name")
            lan.hostName = next();
        else if (a == "--host-ip")
            lan.hostIP = next();
        else if (a == "--accessory") {
            if (!devemu::AccessorySim::KindFromName(next(), &accessoryKind)) {
                fprintf(stderr, "devemu: --accessory socket|bulb\n");
                return 2;
            }
            accessory = true;
        } else if (a == "--persona") {
            if (next() != "sports") {
                fprintf(stderr, "devemu: --persona sports\n");
                return 2;
            }
            sports = true;
        } else if (a == "--channeldot-pbm")
            channelDotPbm = next();
        else if (a == "--stdin-quit")
            stdinQuit = true;
        else if (a == "--live")
            liveFile = next();
        else if (a == "--file")
            storedFiles.push_back(next());
        else if (a == "--picture")
            storedPictures.push_back(next());
        else if (a == "--picture-file")
            pictureFile = next();
        else if (a == "--playback")
            playbackFile = next();
        else if (a == "--record-download")
            recordDownloadFile = next();
        else if (a == "--record-download-rate")
            recordDownloadRate = atoll(next().c_str());
        else if (a == "--live-rate")
            liveRate = atoll(next().c_str());
        else if (a == "--talk-wav")
            talkWav = next();
        else if (a == "--pictures")
            picturesDir = next();
        else {
            fprintf(
                stderr,
                "usage: devemu [--bind ADDR] [--port N] [--control-port N | --control-fd FD] [--user NAME] "
                "[--password TEXT] [--channels N] [--extra-channels N] [--type TEXT] [--log FILE] "
                "[--config NAME=JSON]... [--config-dir DIR] [--accessory socket|bulb] [--persona sports]\n"
                "       [--stdin-quit]\n"
                "       [--live FILE [--live-rate BYTES_PER_S]] [--talk-wav FILE] [--playback FILE]\n"
                "       [--file 'CHANNEL BEGIN END [MARKS]']... [--picture 'CHANNEL TIME [MARKS]']...\n"
                "       [--picture-file JPEG]\n"
                "       [--record-download FILE [--record-download-rate BYTES_PER_S]]\n"
                "       [--pictures DIR]\n"
                "       [--lan-search [--sn TEXT] [--mac TEXT] [--host-name TEXT] [--host-ip ADDR]]\n\n%s",
                devemu::DevEmu::ControlHelp());
            fputs(devemu::MediaSim::ControlHelp(), stderr);
            fputs(devemu::AccessorySim::ControlHelp(), stderr);
            fputs(devemu::TitleSim::ControlHelp(), stderr);
            fputs(devemu::ReqSim::ControlHelp(), stderr);
            fputs(devemu::SportsSim::ControlHelp(), stderr);
            fputs(devemu::PictureStore::ControlHelp(), stderr);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    devemu::DevEmu emu(opt);
    devemu::MediaSim media(emu);                  // media links, upgrade sink, notices
    devemu::ReqSim requests(emu);                 // files, pictures, PTZ, serial channel, versions
    devemu::TitleSim titles(emu, channelDotPbm);  // the channel-title bitmap
    devemu::DevCmdSim commands(emu);              // clock, storage
    std::unique_ptr<devemu::AccessorySim> accessorySim;
    if (accessory) {
        bool ok = false;
        accessorySim = std::make_unique<devemu::AccessorySim>(emu, accessoryKind, &ok);
        if (!ok) {
            fprintf(stderr, "devemu: cannot read %s\n",
                    devemu::AccessorySim::FixturePath(accessoryKind).c_str());
            return 1;
        }
    }
    // After the directories' configurations: the persona's status entries win.
    std::unique_ptr<devemu::SportsSim> sportsSim;
    for (auto& dir : configDirs) {
        std::string error;
        if (!emu.LoadConfigDir(dir, &error)) {
            fprintf(stderr, "devemu: --config-dir %s\n", error.c_str());
            return 2;
        }
    }
    if (sports) sportsSim = std::make_unique<devemu::SportsSim>(emu, media);
    for (auto& [name, json] : configs) emu.SetConfig(name, json);
    if (!liveFile.empty()) {
        // The live stream: a device-stream file, looped at the given rate.
        std::ifstream f(liveFile, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            fprintf(stderr, "devemu: cannot read %s\n", liveFile.c_str());
            return 2;
        }
        media.SetLive(std::move(bytes), 8192, liveRate);
    }
    if (!talkWav.empty()) media.SetTalkWav(talkWav);  // the talk sink's decoded sound
    for (const std::string& f : storedFiles) {
        // A recording of the file store, as the control socket's "files add" takes it.
        std::string answer;
        if (!requests.Control("files add " + f, &answer) || answer != "OK") {
            fprintf(stderr, "devemu: --file %s: %s\n", f.c_str(), answer.c_str());
            return 2;
        }
    }
    for (const std::string& p : storedPictures) {
        std::string answer;
        if (!requests.Control("files picture " + p, &answer) || answer != "OK") {
            fprintf(stderr, "devemu: --picture %s: %s\n", p.c_str(), answer.c_str());
            return 2;
        }
    }
    if (!pictureFile.empty()) {
        // Every thumbnail is this picture, and a download sends it behind
        // the 16-byte header a device puts in front of a picture.
        std::ifstream f(pictureFile, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            fprintf(stderr, "devemu: cannot read %s\n", pictureFile.c_str());
            return 2;
        }
        requests.SetPicture(bytes);
        media.SetDownload(std::string(16, '\0') + bytes, 8192);
    }
    if (!recordDownloadFile.empty()) {
        std::ifstream f(recordDownloadFile, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            fprintf(stderr, "devemu: cannot read %s\n", recordDownloadFile.c_str());
            return 2;
        }
        media.SetRecordDownload(std::move(bytes), 8192, recordDownloadRate);
    }
    if (!playbackFile.empty()) {
        // The recordings played back: a device-stream file of the stored hours.
        std::ifstream f(playbackFile, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            fprintf(stderr, "devemu: cannot read %s\n", playbackFile.c_str());
            return 2;
        }
        media.SetPlayback(std::move(bytes), 8192);
    }
    std::unique_ptr<devemu::PictureStore> pictureStore;
    if (!picturesDir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(picturesDir, ec)) {
            fprintf(stderr, "devemu: --pictures %s is no folder\n", picturesDir.c_str());
            return 2;
        }
        pictureStore = std::make_unique<devemu::PictureStore>(emu, media, picturesDir);
    }
    std::unique_ptr<devemu::LanResponder> lanResponder;
    peers::PeerLife life;
    life.start = [&] {
        if (!emu.Start()) {
            fprintf(stderr, "devemu: cannot listen on %s:%d\n", opt.bindAddr.c_str(), opt.port);
            return false;
        }
        lanResponder = std::make_unique<devemu::LanResponder>([&] {
            lan.tcpPort = emu.Port();
            lan.channelNum = opt.channelNum;
            if (lan.hostIP == "127.0.0.1" && opt.bindAddr != "0.0.0.0") lan.hostIP = opt.bindAddr;
            return lan;
        }());
        if (lanSearch && !lanResponder->Start()) {
            fprintf(stderr, "devemu: cannot listen for LAN search on UDP port %d\n", lan.port);
            return false;
        }
        return true;
    };
    life.ready = [&] {
        return "devemu port " + std::to_string(emu.Port()) + " control " + std::to_string(emu.ControlPort());
    };
    life.untilStdinEnds = stdinQuit;
    life.stop = [&] { emu.Stop(); };
    return peers::RunPeer(life);
}
