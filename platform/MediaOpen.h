// Opening a local media file with libavformat so that its bytes cannot make
// it open anything else: only the demuxers the caller names (a playlist or
// a concatenation list is then no media file at all) and only the "file"
// protocol, the path given as a "file:" address (a name with a colon names
// no other protocol).
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace platform {

// Demuxer names of the media the platform plays and shows.
constexpr const char* kVideoFormats = "mov,mpegts,matroska,avi,h264,hevc";
constexpr const char* kSoundFormats = "wav,mp3,aac,mov,caf,ogg,flac,aiff";

// avformat_open_input of |path| as a local file of one of |formats|; its
// result (0 or a negative error).
inline int OpenLocalMedia(AVFormatContext** ppFormat, const std::string& path, const char* formats) {
    if (!ppFormat || path.empty() || !formats) return AVERROR(EINVAL);
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return AVERROR(ENOMEM);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "format_whitelist", formats, 0);
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    const int r = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        *ppFormat = nullptr;
        return r;
    }
    *ppFormat = fmt;
    return 0;
}

}  // namespace platform
