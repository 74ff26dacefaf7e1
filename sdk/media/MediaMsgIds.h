// The media layer's message ids and attribute keys: the players', the
// decoder's, the drawer's, the record downloads', the clip joiner's and the
// picture-to-MP4 encoder's. Ids only: the classes are in MediaPlayer.h,
// Decoder.h, Draw.h, NetFileDownload.h, FormateMp4File.h and JPEGToMp4.h,
// which include this header; the screens see the ids through
// sdk/api/KivMsgIds.h. The media-source protocol's ids are the runtime's
// (sdk/runtime/XMediaSource.h).
#pragma once

#include "sdk/runtime/XMediaSource.h"

// Requests and results of the players (ids the device layer, the decoder,
// the drawer and the source protocol name already keep those names: among
// them EMSG_ON_SEEK_TO_POS, 5510, the seek-by-position answer to the user,
// and EMSG_SOURCE_SET_KIND, 5522, passed on to the source unchanged).
enum {
    EMSG_PLAYER_TICK = 2,             // own one-second tick
    EMSG_DRAW_ANSWER = 4016,          // an answer of the drawer; ignored
    EMSG_START_PLAY = 5501,           // start; to the user: the start answer
    EMSG_ON_DATA_SOURCE_GONE = 5504,  // to the user: the source object went
    EMSG_ON_SEEK_TO_TIME = 5511,      // to the user: seek-by-time answer
    EMSG_ON_BUFFER_BEGIN = 5516,      // to the user: waiting for the first picture
    EMSG_ON_BUFFER_END = 5517,        // to the user: the first picture is shown
    EMSG_HOTSPOT_COMMAND = 5523,      // live player on a device's own hotspot
};

// Attributes of a player.
enum {
    EPLAYER_ATTR_CHANNEL = 10001,    // int: live channel
    EPLAYER_ATTR_STREAM = 10005,     // int: live stream type (0 main, 1 extra)
    EPLAYER_ATTR_OPTION1 = 10006,    // int: live stream options
    EPLAYER_ATTR_OPTION2 = 10007,    //
    EPLAYER_ATTR_PLAY_INFO = 10011,  // GetAttr: SPlayInfo
};

// Messages of the decoder object. Ids a lower layer names keep that name
// here: 4020 EMSG_SOURCE_BUFFER_STATE (buffer state), 4091
// EMSG_DEC_BUFFER_MODE (buffering mode), 5500 EMSG_SET_PLAY_SPEED (speed);
// 4009 EMSG_DEC_STREAM_BYTES, 4019 EMSG_SOURCE_DATA_END (end of the data:
// 5509 once every queue is empty) and the attribute EDEC_ATTR_CLEAR (100)
// are the media-source protocol's (XMediaSource.h); 11006 ECMD_MEDIA_DATA
// and 11026 ECMD_MEDIA_BEGIN (a device stream begins: what came before is
// an earlier stream's) are the media channel's (sdk/net/NetDefs.h).
enum {
    EMSG_DEC_TICK = 2,            // own 1-second timer
    EMSG_DEC_DSS_DATA = 101,      // DSS transport-stream data in an XData
    EMSG_DEC_STREAM_DATA = 102,   // raw device stream: param1 length, pData (or param64) the bytes
    EMSG_DEC_START = 4011,        // param1 drawing object; answered 4011 param1 0
    EMSG_DEC_STOP = 4012,         // answered 4012 param1 0
    EMSG_DEC_TALK_FRAME = 4033,   // one talk audio frame: param1 length, pData (or param64) the bytes
    EMSG_SET_INFO_CHECK = 4037,   // param1 the player's info-check value
    EMSG_DEC_AUDIO_TIMER = 4086,  // own audio timer
    EMSG_DEC_VIDEO_TIMER = 4087,  // own video timer
    EMSG_PAUSE_PLAY = 5503,       // param1 1 pause, 0 resume, -1 toggle
    EMSG_START_RECORD = 5505,     // szStr the path; answered param1 0 or -99999
    EMSG_STOP_RECORD = 5506,      // answered param1 0, szStr the path
    EMSG_ON_PLAY_INFO = 5508,  // to the user: param1 demuxer result, param2 play time (s), param3 info check
    EMSG_ON_PLAY_END = 5509,   // to the user: end of stream
    EMSG_CLEAR_FRAMES = 5520,  // drops everything queued
    EMSG_GET_BUFFER_STATE = 5521,  // answered param1 0 full, 1 low, 2 middle
    EMSG_ON_RAW_PICTURE = 5524,    // to the raw-picture receiver: param1 bytes, param2 width, param3 height
};

// Attribute keys of the decoder object.
enum {
    EDEC_ATTR_PAUSE = 101,           // SetIntAttr: paused (-1 toggles)
    EDEC_ATTR_SERIAL = 10001,        // string: the device serial number (DSS check bytes)
    EOA_VIDEO_WIDTH_HEIGHT = 10008,  // GetAttr: two ints
    EDEC_ATTR_FRAME_RATE = 10009,    // GetIntAttr
    EDEC_ATTR_VIDEO_FRAMES = 10010,  // GetIntAttr: video frames in the input queue
    EOA_PCM_SET_SOUND = 10012,       // int attribute (2000) logged when -100..100
    EDEC_ATTR_PLAY_TIME = 10013,     // GetAttr: int64 ms, 0 for none
    EDEC_ATTR_RAW_RECEIVER = 10014,  // SetIntAttr: the raw-picture receiver (-1 none)
};

// Messages of the drawing object.
enum {
    EMSG_DRAW_START = 4013,    // drawing on
    EMSG_DRAW_STOP = 4014,     // drawing off; answered to the user with param1 0
    EMSG_DRAW_PICTURE = 4015,  // param1 width, param2 height, pData the I420 bytes, object their XData
    EMSG_SNAP_IMAGE = 5507,    // szStr the file path, param3 the attempt count; answered to target
};

// Results and messages of the download objects (the data to write comes as
// EMSG_DEC_STREAM_BYTES, 4009: p1 length, first extra the bytes).
enum {
    EMSG_DOWNLOAD_TICK = 2,            // own one-second progress tick (by time)
    EMSG_DOWNLOAD_POS = 4010,          // p1, p2: progress values
    EMSG_ON_DOWNLOAD_START = 5116,     // to the user: p1 result, text the range
    EMSG_ON_DOWNLOAD_COMPLETE = 5117,  // to the user: p1 1 / 0 ended, or a writer's error code
    EMSG_ON_DOWNLOAD_POS = 5118,       // to the user: p1 total, p2 done
    EMSG_ON_CLOSE_BY_LIB = 5138,       // closed by the library: text
};

// The clip joiner's own messages (it speaks the media-source protocol of
// XMediaSource.h besides).
enum {
    EMSG_FORMATE_MP4_TICK = 2,         // the object's own 100 ms timer
    EMSG_FORMATE_MP4_PROGRESS = 5901,  // to the screen: p1 progress or result, text = destination
};

// SetAttr key of the list commands; the XMSG's id is the command, param1
// the list position and its text the path.
constexpr int FORMATE_MP4_ATTR_CMD = 19999;
enum {
    FORMATE_MP4_INSERT = 0,  // 0, or -1 when the path is listed already
    FORMATE_MP4_REMOVE = 1,  // 0
    FORMATE_MP4_MOVE = 2,    // as insert
    FORMATE_MP4_MUSIC = 3,   // sets (or with an empty text clears) the music
    FORMATE_MP4_DEST = 4,    // replaces the destination path: 0
};
// Results of the work (besides EE_FAILED for nothing converted,
// EE_MSG_CANCELLED, and EE_WRITE_FILE when the file could not be written
// whole; the file is removed then).
enum {
    FORMATE_MP4_ALL = 200,   // every picture of every clip (and the music) converted
    FORMATE_MP4_SOME = 201,  // some converted, some not (a clip that lost pictures counts as not)
};

// Messages of the picture-to-MP4 encoder.
enum {
    EMSG_JPEG_TO_MP4_ON_PROGRESS = 8000,  // to the screen: param1 0 / 100 / code, param2 processed, text path
    EMSG_JPEG_TO_MP4_ADD_FILE = 8001,     // text = picture path
    EMSG_JPEG_TO_MP4_CLOSE = 8002,
    EMSG_JPEG_TO_MP4_CANCEL = 8003,
};

// Messages of the audio output objects.
enum {
    EMSG_AUDIO_PCM = 4090,   // one piece: param1 channels, param2 rate, param3 bits, object the XData
    EMSG_SET_VOLUME = 5512,  // param1 volume 0..100
};

// The clip cutter's message to the screen: param1 = progress 0..100 or the
// result (200 done, else a negative code), text = the destination path, seq
// = the caller's.
constexpr int EMSG_CUT_MP4_PROGRESS = 6900;
constexpr int CUT_MP4_DONE = 200;
