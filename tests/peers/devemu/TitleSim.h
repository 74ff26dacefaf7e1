// TitleSim: the device's channel-title bitmap, command 1050 "ChannelDot",
// plugged into a DevEmu.
//
// The body is binary: width and height of the bitmap (16-bit little-endian,
// both above 0), 12 zero bytes, then width x height / 8 bytes of bitmap (one
// bit per pixel, rows from the top, the first pixel in the most significant
// bit, rows not padded). A body whose header does not match its length is
// refused (Ret 101) and noted in Faults(); an accepted one is kept (the last
// one wins) and answered 1051 with Ret 100, or the Ret scripted for 1050.
//
// The kept bitmap can be written as a PBM picture (P4) showing the title as
// the device draws it: a set bit is a white pixel, a clear one black.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DevEmu.h"

namespace devemu {

class TitleSim {
public:
    static constexpr int kCommand = 1050;
    static constexpr size_t kHeaderSize = 16;

    // Installs its handler and control commands on |emu|; destroy it only
    // after emu.Stop() (or before Start()). With |pbmPath|, every accepted
    // bitmap is also written there.
    explicit TitleSim(DevEmu& emu, std::string pbmPath = "");
    ~TitleSim();
    TitleSim(const TitleSim&) = delete;
    TitleSim& operator=(const TitleSim&) = delete;

    struct Bitmap {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> bits;
        int count = 0;  // bitmaps accepted so far
    };
    Bitmap Last() const;
    // Why bodies were refused, oldest first.
    std::vector<std::string> Faults() const;
    // The PBM picture of a bitmap ("" for none).
    static std::string ToPbm(const Bitmap& b);
    // Checks a body: "" when it is well formed (|out| filled), else the fault.
    static std::string Parse(const std::string& body, Bitmap* out);

    static const char* ControlHelp();

private:
    void OnChannelDot(DevEmu& emu, Link& link, const Packet& req);
    bool Control(const std::string& line, std::string* answer);

    DevEmu& m_emu;
    std::string m_pbmPath;
    mutable std::mutex m_mu;
    Bitmap m_last;
    std::vector<std::string> m_faults;
};

}  // namespace devemu
