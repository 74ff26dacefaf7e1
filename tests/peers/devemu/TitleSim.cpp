/*
 * Receives the channel-title bitmap, checks it and keeps the latest well-formed one for tests to
 * inspect. A request runs through Parse(), then updates the kept bitmap or the fault list under
 * m_mu, and is answered last. The control command and the optional picture file both turn the kept
 * bits into a PBM picture through ToPbm() and WriteFile().
 */
#include "TitleSim.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace devemu {

namespace {

// Writes beside the target and then renames, so that a reader polling the path does not meet a
// half-written picture. The inner scope closes the stream, flushing it, before the rename.
bool WriteFile(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f.write(bytes.data(), std::streamsize(bytes.size()))) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

TitleSim::TitleSim(DevEmu& emu, std::string pbmPath) : m_emu(emu), m_pbmPath(std::move(pbmPath)) {
    emu.SetHandler(kCommand, [this](DevEmu& e, Link& l, const Packet& p) { OnChannelDot(e, l, p); });
    auto prev = emu.ControlExtensionFn();
    emu.SetControlExtension([this, prev](const std::string& line, std::string* answer) {
        return Control(line, answer) || (prev && prev(line, answer));
    });
}

TitleSim::~TitleSim() {
    m_emu.SetHandler(kCommand, nullptr);
}

// The length test comes first because the header bytes are read by index afterwards. On a fault
// |out| is left untouched, and it may be null when only the check is wanted.
std::string TitleSim::Parse(const std::string& body, Bitmap* out) {
    if (body.size() < kHeaderSize) return "shorter than its 16-byte header";
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(body[i]); };
    // Little-endian and signed: bytes 60 01 give 352, while FF FF gives -1 and is refused below.
    const int width = int16_t(u8(0) | u8(1) << 8);
    const int height = int16_t(u8(2) | u8(3) << 8);
    if (width <= 0 || height <= 0) return "width or height not above 0";
    for (size_t i = 4; i < kHeaderSize; i++)
        if (u8(i) != 0) return "header byte " + std::to_string(i) + " is not zero";
    // The division rounds down: 352x24 needs 1056 bytes, a body of 1072, and 10x3 is 30 bits but
    // counts as 3 bytes.
    const size_t bytes = size_t(width) * size_t(height) / 8;
    if (body.size() != kHeaderSize + bytes)
        return "length " + std::to_string(body.size()) + " for " + std::to_string(width) + "x" +
               std::to_string(height) + " (expected " + std::to_string(kHeaderSize + bytes) + ")";
    if (out) {
        out->width = width;
        out->height = height;
        out->bits.assign(body.begin() + kHeaderSize, body.end());
    }
    return "";
}

void TitleSim::OnChannelDot(DevEmu& emu, Link& link, const Packet& req) {
    Bitmap b;
    const std::string fault = Parse(req.body, &b);
    // Stands for a refused body; an accepted one replaces it below.
    int ret = 101;
    std::string pbm;
    {
        std::lock_guard<std::mutex> g(m_mu);
        if (fault.empty()) {
            // Parse() does not set the count, so it continues from the bitmap being replaced. A
            // scripted Ret changes the answer alone: the bitmap is still kept and counted.
            b.count = m_last.count + 1;
            m_last = b;
            ret = emu.RetFor(kCommand, 100);
            if (!m_pbmPath.empty()) pbm = ToPbm(b);
        } else {
            m_faults.push_back(fault);
        }
    }
    // Written outside the lock but before the answer, so a client that has its answer can already
    // look for the picture.
    if (!pbm.empty()) WriteFile(m_pbmPath, pbm);
    link.SendJson(uint16_t(kCommand + 1), req.seq, emu.AnswerJson("ChannelDot", ret, link.Session()));
}

TitleSim::Bitmap TitleSim::Last() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_last;
}

std::vector<std::string> TitleSim::Faults() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_faults;
}

std::string TitleSim::ToPbm(const Bitmap& b) {
    if (b.width <= 0 || b.height <= 0) return "";
    std::string out = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    // PBM rows start on a byte boundary while the title's bits run on without padding, so each row
    // is rebuilt: 10 pixels take 2 bytes.
    const size_t rowBytes = (size_t(b.width) + 7) / 8;
    for (int y = 0; y < b.height; y++) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < b.width; x++) {
            const size_t i = size_t(y) * size_t(b.width) + size_t(x);
            // With width 10, pixel x 3, y 1 has i 13: bit 2 of byte 1, drawn with mask 0x10 in the
            // row's first byte. Pixels past the end of the bits count as clear.
            const bool set = i / 8 < b.bits.size() && (b.bits[i / 8] >> (7 - i % 8) & 1);
            // PBM's 1 is black: the title's white pixels are 0.
            if (!set) row[size_t(x) / 8] = char(uint8_t(row[size_t(x) / 8]) | (0x80 >> (x % 8)));
        }
        out += row;
    }
    return out;
}

const char* TitleSim::ControlHelp() {
    return "  channeldot                the last title bitmap: OK <width> <height> <count>, or ERR none\n"
           "  channeldot pbm <path>     writes it as a PBM picture (white title on black)\n"
           "  channeldot faults         number of refused bodies\n";
}

bool TitleSim::Control(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, sub;
    in >> cmd;
    if (cmd != "channeldot") return false;
    in >> sub;
    const Bitmap b = Last();
    // Handled before the check for a kept bitmap, since bodies can be refused before one is
    // accepted.
    if (sub == "faults") {
        *answer = "OK " + std::to_string(Faults().size());
        return true;
    }
    if (b.count == 0) {
        *answer = "ERR none";
        return true;
    }
    if (sub.empty()) {
        *answer =
            "OK " + std::to_string(b.width) + " " + std::to_string(b.height) + " " + std::to_string(b.count);
        return true;
    }
    std::string path;
    // The path is read as one word, so it ends at the first white space.
    if (sub != "pbm" || !(in >> path)) {
        *answer = "ERR usage: channeldot [pbm <path>|faults]";
        return true;
    }
    *answer = WriteFile(path, ToPbm(b)) ? "OK" : "ERR cannot write " + path;
    return true;
}

}  // namespace devemu
