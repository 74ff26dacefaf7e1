// The cloud directory's message ids, its answer records and its own result
// code (the directory itself: sdk/cloud/NetDirectory.h). The playback
// screens see the answers through sdk/api/KivMsgIds.h.
#pragma once

enum {
    // string = serial, p1 = channel, p2 = stream kind (0 main, 1 sub, 2 both;
    // above 2 counts as 2), p3 = day (time value of its local midnight).
    // Answer: p1 = 0, p2 = entries, param64 and pData = the SCloudTimeSect
    // array, object = its XData; or p1 = 0 without a list.
    EMSG_CD_Media_Day = 6200,
    // string = serial, p1 = channel. Answer: p1 = 2092, p2 = count, param64
    // and pData = the SCloudMediaDates, object = its XData; or p1 = the
    // negative code or 0 without a record.
    EMSG_CD_Media_Dates = 6201,
    // A worker's segments: p1 = generation, p2 = day, p3 = stream kind,
    // object = XData of SCloudSegRecord (absent without segments), target =
    // the screen.
    EMSG_CD_SEG_LIST = 4070,
};

// The directory's answer when the device has no CSS auth code.
constexpr int EE_CSS_NO_AUTH_CODE = -300000;

// One segment of a day (the payload unit of 4070).
struct SCloudSegRecord {
    char id[32];     // segment id
    char begin[32];  // "hh-mm-ss"
    char end[32];    // "hh-mm-ss"
    int type;        // record type: 0 normal, 1 mark (alarm)
    int kind;        // stream kind: 0 main, 1 sub
};
static_assert(sizeof(SCloudSegRecord) == 104);

struct SCloudMediaDay {
    char day[12];  // "%04d-%02d-%02d", zero-padded
    int mark;      // 1 when the stream's mark text begins with "m"
};

// The 6201 answer.
struct SCloudMediaDates {
    char serial[32];
    int channel;
    int kind;   // kind of the last stream name that matched
    int count;  // entries used, 0 to 128
    SCloudMediaDay days[128];
};
static_assert(sizeof(SCloudMediaDates) == 2092);

// One entry of the 6200 answer.
struct SCloudTimeSect {
    int start;  // stored day + seconds of day of the begin
    int end;    // stored day + seconds of day of the end
    int type;
    int kind;
};
static_assert(sizeof(SCloudTimeSect) == 16);
