// The media-source protocol: what a source object (a clip joiner, an RTSP
// client, the cloud recording source ...), the player that controls it and
// the decoder it feeds say to each other. Sources live in several layers
// (media, cloud), so the names live here, below all of them; the device
// layer and the players use the same names for the same ids (4019, 4020,
// 4048, 4049, 4051, 5502, 5510, 5522). The device layer's 4050
// (EMSG_SET_PLAY_TIME) is the request that 4051 answers.
#pragma once

enum {
    EMSG_DEC_STREAM_BYTES = 4009,        // to the decoder: raw device stream, param1 length, pData the bytes
    EMSG_START_GET_DATA = 4017,          // start; answer p1 0 (p3 = total seconds) or 1
    EMSG_STOP_GET_DATA = 4018,           // stop; answer p1 0
    EMSG_SOURCE_DATA_END = 4019,         // to the decoder: no more data
    EMSG_SOURCE_BUFFER_STATE = 4020,     // to the decoder: a question; from it: p1 1 = low
    EMSG_SOURCE_CLOSE = 4024,            // close
    EMSG_SOURCE_IGNORED = 4047,          //
    EMSG_SOURCE_SEEK_POS = 4048,         // seek to a position; answered with 4049
    EMSG_SOURCE_ON_SEEK_POS = 4049,      //
    EMSG_SOURCE_ON_SET_TIME = 4051,      // answer of 4050 (EMSG_SET_PLAY_TIME) and 4054
    EMSG_SET_PLAY_TIME_ABSOLUTE = 4054,  // seek to an absolute time
    EMSG_SOURCE_FRAME = 4056,            // one frame: object FRAME_INFO, p1 length, param64 bytes
    EMSG_SOURCE_CLOSE2 = 5502,           // close
    EMSG_ON_SEEK_TO_POS = 5510,          // ignored by sources; a player's seek-by-position answer
    EMSG_SOURCE_SET_KIND = 5522,         // a source's own setting (the cloud source's stream kind)
};

// The decoder's integer attribute that drops everything it has queued.
constexpr int EDEC_ATTR_CLEAR = 100;
