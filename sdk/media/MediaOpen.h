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

// Media file formats by the demuxer names libavformat gives them.
constexpr const char* kMediaFormatsClip = "mov";  // MP4, MOV, M4A, 3GP
constexpr const char* kMediaFormatsClipOrMusic = "mov,mp3,aac,wav,flac,ogg";
constexpr const char* kMediaFormatsPicture = "image2,jpeg_pipe,png_pipe,bmp_pipe";

// avformat_open_input of |path| as a local file of one of |formats|
// (demuxer names, comma-separated); its result (0 or a negative error).
inline int OpenLocalMediaInput(AVFormatContext** ppFormat, const char* path, const char* formats) {
    if (!ppFormat || !path || !*path || !formats) return AVERROR(EINVAL);
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return AVERROR(ENOMEM);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "format_whitelist", formats, 0);
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // A picture name is the picture's, never a pattern of several.
    av_dict_set(&opts, "pattern_type", "none", 0);
    const std::string url = std::string("file:") + path;
    const int r = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        // avformat_open_input has freed the context.
        *ppFormat = nullptr;
        return r;
    }
    *ppFormat = fmt;
    return 0;
}
