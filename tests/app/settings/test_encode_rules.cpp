// The encode capability rules on records parsed from device texts: the
// resolution choices from the main-stream mask, and the Save-time extra
// stream and bit rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/EncodeRules.h"
#include "sdk/api/BitRate.h"

namespace {

// Runs the encode rules on records parsed from text, with no device or screen involved. Capability
// and Encode wrap a few varying members in the JSON a device would send; the tests parse it, call
// EncodeRules and compare the lists or the record changed in place. The members are pasted in
// unescaped, so they must be valid JSON. Resolutions are bits of a hexadecimal mask, and the same
// bit numbers return as resolution indices in the bit rate calls and in subnResolu.
std::string Capability(const std::string& members) {
    return R"({"Name":"EncodeCapability","EncodeCapability":{)" + members + "}}";
}

TEST(EncodeRulesTest, ResolutionChoicesFollowTheMainStreamMask) {
    // Mask 0x4800 has bits 11 and 14 set, which give 720P and 1080P; 0x13400 has four bits set and
    // gives four choices. Names are for display and values go into the record, so they can differ,
    // as 960H and 650TVL do, and kind 8 adds the frame rate to the names only.
    struct Case {
        std::string members;
        int kind;
        int result;
        std::vector<std::string> names, values;
    } cases[] = {
        {R"("EncodeInfo":[{}],"ImageSizePerChannel":["0x4800"])", 0, 0, {"720P", "1080P"}, {"720P", "1080P"}},
        {R"("EncodeInfo":[{}],"ImageSizePerChannel":["0x4800"])",
         8,
         0,
         {"720P@30fps", "1080P@30fps"},
         {"720P", "1080P"}},
        {R"("EncodeInfo":[{}],"ImageSizePerChannel":["0x13400"])",
         0,
         0,
         {"960H", "960P", "UXGA ", "2.5M"},
         {"650TVL", "1_3M", "UXGA ", "2_5Ma"}},
        {R"("EncodeInfo":[{}],"ImageSizePerChannel":["0x80000"])", 0, 0, {"1080N"}, {"1080N"}},
        {R"("EncodeInfo":[],"ImageSizePerChannel":["0x4800"])", 0, -1, {"kept"}, {"kept"}},
        {R"("EncodeInfo":[{}])", 0, -1, {"kept"}, {"kept"}},
    };
    for (const Case& c : cases) {
        EncodeCapability cap;
        ASSERT_EQ(cap.Parse(Capability(c.members).c_str()), 0);
        // The preset entry tells two outcomes apart: a successful call replaces the old content,
        // and a call that returns -1 leaves both lists alone.
        std::vector<std::string> names{"kept"}, values{"kept"};
        EXPECT_EQ(EncodeRules::SupportedResolutions(cap, c.kind, &names, &values), c.result) << c.members;
        EXPECT_EQ(names, c.names) << c.members;
        EXPECT_EQ(values, c.values) << c.members;
    }
}

// The defaults let a row name only the extra stream unless the main resolution or the codec
// matters to it.
struct Stream {
    std::string extraRes;
    int extraFps;
    std::string mainRes = "1080P";
    std::string compression = "H.265";
};

// The main stream starts with a bit rate of 1, so a 1 found after Compute shows that no rate was
// calculated.
std::string Encode(const Stream& s) {
    return R"({"Name":"Simplify.Encode","Simplify.Encode":[{"ExtraFormat":{"AudioEnable":false,"Video":{)"
           R"("BitRate":256,"Compression":"H.264","FPS":)" +
           std::to_string(s.extraFps) + R"(,"GOP":2,"Quality":3,"Resolution":")" + s.extraRes +
           R"("}},"MainFormat":{"AudioEnable":true,"Video":{"BitRate":1,"Compression":")" + s.compression +
           R"(","FPS":25,"GOP":2,"Quality":4,"Resolution":")" + s.mainRes + R"("}}}]})";
}

TEST(EncodeRulesTest, SaveTimeExtraStreamAndBitRate) {
    // The calculation is pinned to known numbers first. Otherwise the rows would compare the
    // function only with itself.
    const int camera1080 = KIV_CalcBitRate(8, 14, 4, 2, 30, 0, 0);
    ASSERT_EQ(camera1080, 2395);
    ASSERT_EQ(KIV_CalcBitRate(7, 14, 4, 2, 30, 0, 8), 9580);
    // In exMask, 0x1b allows D1, HD1, CIF and QCIF (bits 0, 1, 3 and 4), and 0x18 only CIF and
    // QCIF. With 0x18 an extra stream of QVGA is not listed and becomes CIF, or QCIF when the main
    // choice is already CIF. Format 0 caps the extra stream at 25 frames, format 1 lets 30 pass.
    struct Case {
        const char* what;
        Stream in;
        std::string exMask, power, choice, compression;
        int videoFormat, kind;
        bool computed;  // false: a needed element is missing
        std::string extraRes;
        int extraFps, bitRate, subnResolu;
    } cases[] = {
        {"camera, PAL: CIF kept, 30 fps capped to 25",
         {"CIF", 30},
         "0x1b",
         "0xffffff",
         "1080P",
         "",
         0,
         0,
         true,
         "CIF",
         25,
         camera1080,
         18},
        {"camera, NTSC: 30 fps kept",
         {"CIF", 30},
         "0x1b",
         "0xffffff",
         "1080P",
         "",
         1,
         0,
         true,
         "CIF",
         30,
         camera1080,
         18},
        {"sports camera, H.264 chosen",
         {"CIF", 15},
         "0x1b",
         "0xffffff",
         "1080P",
         "H.264",
         0,
         8,
         true,
         "CIF",
         15,
         9580,
         18},
        {"standard layout passes codec 8 for an H.264 stream",
         {"CIF", 15, "1080P", "H.264"},
         "0x1b",
         "0xffffff",
         "1080P",
         "",
         0,
         0,
         true,
         "CIF",
         15,
         camera1080,
         18},
        {"no frame rate: stop before the bit rate",
         {"CIF", 0},
         "0x1b",
         "0xffffff",
         "1080P",
         "",
         0,
         0,
         true,
         "CIF",
         0,
         1,
         -1},
        {"the only allowed resolution is the main one: stop",
         {"CIF", 30},
         "0x1",
         "0xffffff",
         "D1",
         "",
         0,
         0,
         true,
         "CIF",
         30,
         1,
         18},
        {"unlisted extra resolution becomes the first allowed",
         {"QVGA", 20},
         "0x18",
         "0xffffff",
         "1080P",
         "",
         0,
         0,
         true,
         "CIF",
         20,
         camera1080,
         18},
        {"first allowed equals the main: the second",
         {"QVGA", 20},
         "0x18",
         "0xffffff",
         "CIF",
         "",
         0,
         0,
         true,
         "QCIF",
         20,
         camera1080,
         18},
        {"VGA never allowed: resolution kept",
         {"QVGA", 30},
         "0x20",
         "0xffffff",
         "1080P",
         "",
         0,
         0,
         true,
         "QVGA",
         25,
         camera1080,
         18},
        {"no power left: the earlier choice stays",
         {"CIF", 30},
         "0x1b",
         "0x100",
         "1080P",
         "",
         0,
         0,
         true,
         "CIF",
         25,
         camera1080,
         0},
        {"the bit rate follows the record, not the new choice",
         {"CIF", 15, "720P"},
         "0x1b",
         "0xffffff",
         "1080P",
         "",
         0,
         0,
         true,
         "CIF",
         15,
         KIV_CalcBitRate(8, 11, 4, 2, 30, 0, 0),
         18},
        {"missing power element", {"CIF", 30}, "", "", "1080P", "", 0, 0, false, "CIF", 30, 1, 0},
    };
    for (const Case& c : cases) {
        EncodeCapability cap;
        std::string members = R"("EncodeInfo":[{}],"ImageSizePerChannel":["0x4800"])";
        // An empty mask leaves out both elements. Parsing still succeeds, and Compute has to
        // report the gap and leave the record as it was: 30 fps stays although the format is 0.
        if (!c.exMask.empty())
            members += R"(,"ExImageSizePerChannel":[")" + c.exMask + R"("],"MaxEncodePowerPerChannel":[")" +
                       c.power + R"("])";
        ASSERT_EQ(cap.Parse(Capability(members).c_str()), 0) << c.what;
        JObjArray<Simplify_Encode> enc;
        enc.SetName("Simplify.Encode");
        ASSERT_EQ(enc.Parse(Encode(c.in).c_str()), 0) << c.what;
        // A new object for each row, because subnResolu survives from one Compute to the next.
        EncodeRules rules;
        EXPECT_EQ(rules.Compute(cap, enc, {c.choice, 4, c.compression}, c.videoFormat, c.kind), c.computed)
            << c.what;
        // Compute edits the parsed record itself, so the results are read from the array's single
        // entry.
        Simplify_Encode* e = enc.GetAt(0);
        EXPECT_EQ(std::string(e->ExtraFormat.Video.Resolution.Value()), c.extraRes) << c.what;
        EXPECT_EQ(e->ExtraFormat.Video.FPS.Value(), c.extraFps) << c.what;
        EXPECT_EQ(e->MainFormat.Video.BitRate.Value(), c.bitRate) << c.what;
        EXPECT_EQ(rules.subnResolu, c.subnResolu) << c.what;
    }
}

TEST(EncodeRulesTest, TheExtraResolutionFoundLastsFromOneSaveToTheNext) {
    EncodeCapability cap;
    ASSERT_EQ(
        cap.Parse(Capability(R"("EncodeInfo":[{}],"ImageSizePerChannel":["0x4800"],)"
                             R"("ExImageSizePerChannel":["0x1b"],"MaxEncodePowerPerChannel":["0x300000"])")
                      .c_str()),
        0);
    JObjArray<Simplify_Encode> enc;
    enc.SetName("Simplify.Encode");
    // Shared by both Compute calls on purpose: the second one has to see what the first one left.
    EncodeRules rules;
    ASSERT_EQ(enc.Parse(Encode({"CIF", 10}).c_str()), 0);
    ASSERT_TRUE(rules.Compute(cap, enc, {"1080P", 4, ""}, 0, 0));
    EXPECT_EQ(rules.subnResolu, 14) << "1080P fits beside CIF at 10 fps";
    // Now nothing fits beside the extra stream: the index found before stays.
    ASSERT_EQ(enc.Parse(Encode({"D1", 25}).c_str()), 0);
    ASSERT_TRUE(rules.Compute(cap, enc, {"1080P", 4, ""}, 0, 0));
    // Compute returns true although nothing fits, so the return value cannot tell a fresh index
    // from a kept one.
    EXPECT_EQ(rules.subnResolu, 14);
    // The order follows the bits of 0x1b from lowest to highest; bit 2 is not set and adds no
    // entry.
    EXPECT_EQ(rules.subdwMaskArray, (std::vector<std::string>{"D1", "HD1", "CIF", "QCIF"}));
}

}  // namespace
