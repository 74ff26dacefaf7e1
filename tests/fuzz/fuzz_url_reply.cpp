// The URL fetcher's parsers: the URL it is given (ParseHttpUrl, which may
// come from a server's answer), and the HTTP answer read as it arrives
// (HttpReplyReader::Feed, cut into reads, the end of the connection after
// the last one; ParseHttpHead on every prefix the reader sees).
//
// Input: byte 0 how the answer is cut into reads (fuzz::Reads), byte 1 the
// body limit in KiB, then a URL line ending in '\n', then the answer.
#include <cstring>
#include <string_view>

#include "FuzzInput.h"
#include "platform/UrlFetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t style = data[0];
    const size_t limit = size_t{data[1]} * 1024;
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t nl = rest.find('\n');
    if (nl != std::string_view::npos) {
        (void)platform::ParseHttpUrl(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    platform::HttpHead head;
    (void)platform::ParseHttpHead(rest, &head);

    platform::HttpReplyReader reader(limit);
    fuzz::Reads reads(style, rest.size());
    size_t n, at = 0;
    bool done = false;
    while (!done && reads.Next(&n)) {
        done = reader.Feed(rest.substr(at, n), at + n == rest.size());
        at += n;
    }
    if (!done) done = reader.Feed({}, true);
    const platform::UrlReply& r = reader.Result();
    if (r.body.size() > limit) abort();
    return 0;
}
