// How the picture and encoding screen uses a device's encode capability:
// the main-stream resolutions it offers (a bit mask over a table of 20
// resolutions), and, at Save, the extra stream's resolution and frame rate
// that fit beside the main stream and the main stream's bit rate. Works on
// element 0 (the first channel) of "Simplify.Encode" and of the capability
// arrays; the screen keeps one EncodeRules, whose working values last from
// one Save to the next. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/api/KivConfig.h"

class EncodeRules {
public:
    static constexpr int kMainResolutions = 20;

    // Value (as the record holds it) and name (as shown) of main-stream
    // resolution |i| of the table; "" outside 0-19.
    static std::string MainValue(int i);
    static std::string MainName(int i);

    // The choices of the resolution box: entry i of the table for every set
    // bit i of ImageSizePerChannel[0]; names end in "@30fps" on a sports
    // camera. 0 when filled, -1 (nothing touched) without an EncodeInfo or
    // ImageSizePerChannel element.
    static int SupportedResolutions(EncodeCapability& cap, int deviceKind, std::vector<std::string>* names,
                                    std::vector<std::string>* values);

    // What the user chose at Save.
    struct Choice {
        std::string mainResolution;  // the resolution box's value
        int quality = 0;             // the quality box's value
        std::string compression;     // the codec box's value; "" without one
    };
    // The Save-time computation on element 0 of |encode|: may change
    // ExtraFormat.Video.Resolution and FPS and MainFormat.Video.BitRate.
    // False, with nothing changed, when a needed element 0 is missing.
    bool Compute(EncodeCapability& cap, JObjArray<Simplify_Encode>& encode, const Choice& choice,
                 int videoFormat, int deviceKind);

    // Working values (kept between Saves; subnResolu's old value matters).
    int64_t subSize = 0;
    int64_t dwChnUsed = 0;
    int64_t maxChanAbility = 0;
    int64_t dwChnFree = 0;
    int64_t subdwMask = 0;
    int subnResolu = 0;
    int subnRate = 0;
    int64_t subMaxSize = 0;
    std::vector<std::string> subdwMaskArray;

private:
    // The extra stream's resolution and rate; false when the computation
    // stops before the bit rate.
    bool getSubMask(Simplify_Encode& e, const Choice& choice, int videoFormat);
};
