// The relay link taking apart a message that the relay server trickles in
// one byte per read (CNetTransport::Recv over a socket pair, each byte
// written and then read on its own): a chunked message of one-byte chunks
// beside a message of the same size on the wire framed by a Content-Length.
// The check of a growing message resumes where the last one stopped, so the
// two cost about the same; a walk from the first chunk at every read would
// grow with the square of the message size.
//
// The last line gives the ratio chunked / Content-Length of the medians of
// the repetitions, measured in this run.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>
#include "BenchKit.h"
#include "BenchRatio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/net/NetRelay.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace {

using benchkit::Median;
using benchkit::WallS;

constexpr size_t kWireBytes = 120000;  // the relay link buffers at most 131,072

// Milliseconds per message of each repetition, by framing.
std::vector<double> g_chunkedMs, g_lengthMs;

class CPairedTransport : public ZIreRUV::CNetTransport {
public:
    explicit CPairedTransport(int fd) : CNetTransport("BENCHDEV0001", 0) { m_nSocket = fd; }
};

std::string ChunkedMessage() {
    std::string m = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string end = "0\r\n\r\n";
    for (size_t i = 0; m.size() + 6 + end.size() <= kWireBytes; ++i)
        m += std::string("1\r\n") + char('a' + i % 26) + "\r\n";
    return m + end;
}

std::string LengthMessage(size_t wire) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 000000\r\n\r\n";
    std::string body(wire - head.size(), 'b');
    char len[8];
    snprintf(len, sizeof len, "%06zu", body.size());
    head.replace(head.find("000000"), 6, len);
    return head + body;
}

// Feeds |message| one byte per read; false when it did not arrive as |expect| bytes.
bool Trickle(CPairedTransport* link, int writer, const std::string& message, size_t expect) {
    std::vector<char> buf(65536);
    size_t got = 0;
    for (char c : message) {
        if (write(writer, &c, 1) != 1) return false;
        const int n = link->Recv(buf.data(), int(buf.size()), 0);
        if (n < 0) return false;
        got += size_t(n);
    }
    // What did not fit the caller's room comes with the next reads.
    for (int n; (n = link->Recv(buf.data(), int(buf.size()), 0)) > 0;) got += size_t(n);
    return got == expect;
}

void Run(benchmark::State& state, const std::string& message, size_t expect,
         std::vector<double>* perMessage) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    auto* link = new CPairedTransport(fds[0]);
    const double t0 = WallS();
    for (auto _ : state) {
        if (!Trickle(link, fds[1], message, expect)) {
            state.SkipWithError("the message did not arrive whole");
            break;
        }
    }
    const double ms = (WallS() - t0) * 1e3;
    if (state.iterations() > 0) perMessage->push_back(ms / double(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
    DestroyObj(link->GetHandle());
    close(fds[1]);
}

void BM_RelayChunkedTrickle(benchmark::State& state) {
    const std::string m = ChunkedMessage();
    Run(state, m, (m.size() - 52) / 6, &g_chunkedMs);
}

void BM_RelayContentLengthTrickle(benchmark::State& state) {
    const std::string m = LengthMessage(ChunkedMessage().size());
    Run(state, m, m.size() - m.find("\r\n\r\n") - 4, &g_lengthMs);
}

BENCHMARK(BM_RelayChunkedTrickle)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayContentLengthTrickle)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ZIreRUV_Init(0);
    SetLogFlags(0);
    benchratio::RatioMain(argc, argv, [] {});
    const double chunked = Median(g_chunkedMs), length = Median(g_lengthMs);
    if (chunked > 0 && length > 0)
        printf(
            "relay trickle of %zu bytes, one byte per read: chunked %.1f ms, Content-Length %.1f ms, ratio "
            "%.2f\n",
            ChunkedMessage().size(), chunked, length, chunked / length);
    std::vector<double> ratios;
    for (size_t i = 0; i < g_chunkedMs.size() && i < g_lengthMs.size(); ++i)
        if (g_lengthMs[i] > 0) ratios.push_back(g_chunkedMs[i] / g_lengthMs[i]);
    benchratio::PrintRatioLine("relay trickle, chunked / Content-Length", ratios);
    return 0;
}
