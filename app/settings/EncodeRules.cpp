/*
 * Turns a device's capability masks into a list of main-stream resolutions and, at Save, fits the
 * extra stream and sets the main stream's bit rate. Compute derives the working values from the
 * record and the capability, getSubMask uses them to choose the extra stream's resolution and
 * rate, and the bit rate follows only if that succeeds. The two share these values as members, so
 * getSubMask relies on Compute having just set them for the same record.
 */
#include "app/settings/EncodeRules.h"

#include <algorithm>

#include "app/shell/common/DeviceKind.h"
#include "app/shell/common/Formatting.h"
#include "sdk/api/BitRate.h"

namespace {

struct MainResolution {
    const char* value;
    const char* name;
};

// The position is the bit number in ImageSizePerChannel, so entries must not be reordered. Value
// and name can differ: bit 10 stores "650TVL" and shows "960H".
const MainResolution kMain[EncodeRules::kMainResolutions] = {
    {"D1", "D1"},       {"HD1", "HD1"},    {"BCIF", "BCIF"}, {"CIF", "CIF"},     {"QCIF", "QCIF"},
    {"VGA", "VGA"},     {"QVGA", "QVGA"},  {"SVCD", "SVCD"}, {"QQVGA", "QQVGA"}, {"ND1", "ND1"},
    {"650TVL", "960H"}, {"720P", "720P"},  {"1_3M", "960P"}, {"UXGA ", "UXGA "}, {"1080P", "1080P"},
    {"WUXGA", "WUXGA"}, {"2_5Ma", "2.5M"}, {"3M", "3M"},     {"5M", "5M"},       {"1080N", "1080N"},
};

constexpr int kIndexedResolutions = 19;  // indexes 0-18 of the shared table
constexpr int kCodecH264 = 7;
constexpr int kCodecOther = 8;
constexpr int kBitRateFps = 30;

// The result is used as a picture size, whatever the callee's name says: Compute multiplies it by
// a frame rate.
int64_t Pixels(int index) {
    return DealInternet::GetFpsByNO(index);
}

}  // namespace

std::string EncodeRules::MainValue(int i) {
    return i >= 0 && i < kMainResolutions ? kMain[i].value : "";
}

std::string EncodeRules::MainName(int i) {
    return i >= 0 && i < kMainResolutions ? kMain[i].name : "";
}

int EncodeRules::SupportedResolutions(EncodeCapability& cap, int deviceKind, std::vector<std::string>* names,
                                      std::vector<std::string>* values) {
    if (cap.EncodeInfo.GetCount() < 1 || cap.ImageSizePerChannel.GetCount() < 1) return -1;
    const auto mask = static_cast<uint32_t>(cap.ImageSizePerChannel.GetAt(0)->Value());
    names->clear();
    values->clear();
    for (int i = 0; i < kMainResolutions; ++i) {
        if (!((mask >> i) & 1u)) continue;
        values->push_back(kMain[i].value);
        std::string name = kMain[i].name;
        if (deviceKind == DeviceKind::kSportsCamera) name += "@30fps";
        names->push_back(name);
    }
    return 0;
}

bool EncodeRules::Compute(EncodeCapability& cap, JObjArray<Simplify_Encode>& encode, const Choice& choice,
                          int videoFormat, int deviceKind) {
    Simplify_Encode* e = encode.GetAt(0);
    if (!e || cap.ExImageSizePerChannel.GetCount() < 1 || cap.MaxEncodePowerPerChannel.GetCount() < 1)
        return false;
    Video& extra = e->ExtraFormat.Video;
    subSize = Pixels(DealInternet::getResolutionByName(extra.Resolution.Value()));
    // With a size of 100000 and 15 fps the extra stream uses 1500000; an ability of 4000000 then
    // leaves 2500000 as dwChnFree.
    dwChnUsed = subSize * extra.FPS.Value();
    maxChanAbility = static_cast<uint32_t>(cap.MaxEncodePowerPerChannel.GetAt(0)->Value());
    dwChnFree = maxChanAbility - dwChnUsed;
    // Going through uint32_t keeps a set bit 31 from spreading into the upper half of the 64-bit
    // mask.
    subdwMask = static_cast<uint32_t>(cap.ExImageSizePerChannel.GetAt(0)->Value()) &
                static_cast<uint32_t>(DealInternet::getSubMaxMask(0));
    // Still true: the result says that the needed elements exist, not that a bit rate was set.
    if (!getSubMask(*e, choice, videoFormat)) return true;
    const int codec = choice.compression == "H.264" ? kCodecH264 : kCodecOther;
    // Read from the record and not from choice, so the bit rate fits the chosen resolution only if
    // the caller has stored it there first.
    const int index = DealInternet::getResolutionByName(e->MainFormat.Video.Resolution.Value());
    e->MainFormat.Video.BitRate.SetValue(KIV_CalcBitRate(
        codec, index, choice.quality, e->MainFormat.Video.GOP.Value(), kBitRateFps, 0, deviceKind));
    return true;
}

bool EncodeRules::getSubMask(Simplify_Encode& e, const Choice& choice, int videoFormat) {
    Video& extra = e.ExtraFormat.Video;
    // A known size without a positive frame rate.
    if (subSize > dwChnUsed) {
        subnResolu = -1;
        subnRate = -1;
        return false;
    }
    // The division gives back the record's frame rate; a size of 0 takes 25 instead, which avoids
    // dividing by zero. The cap is 30 for videoFormat 1 and 25 otherwise, so 30 fps becomes 25
    // under format 0.
    const int64_t rate = subSize == 0 ? 25 : dwChnUsed / subSize;
    subnRate = static_cast<int>(std::min<int64_t>(rate, videoFormat == 1 ? 30 : 25));
    subMaxSize = subSize;
    // Finds the largest size above the current one that is within dwChnFree; between equal sizes
    // the lower index stays. If none qualifies, subnResolu keeps its earlier value.
    for (int i = 0; i < kIndexedResolutions; ++i) {
        if (Pixels(i) <= dwChnFree && Pixels(i) > subMaxSize) {
            subnResolu = i;
            subMaxSize = Pixels(i);
        }
    }
    // Filled in index order, so element 0 is the lowest allowed index, not the largest picture.
    subdwMaskArray.clear();
    for (int i = 0; i < kIndexedResolutions; ++i)
        if (Pixels(i) <= Pixels(subnResolu) && ((subdwMask >> i) & 1))
            subdwMaskArray.push_back(DealInternet::GetResolutionByNO(i));
    if (!subdwMaskArray.empty()) {
        const std::string cur = extra.Resolution.Value();
        const std::string& main = choice.mainResolution;
        const bool listed =
            std::find(subdwMaskArray.begin(), subdwMaskArray.end(), cur) != subdwMaskArray.end();
        if (listed && cur != main) {
            // kept
        } else if (subdwMaskArray[0] != main) {
            extra.Resolution.SetValue(subdwMaskArray[0].c_str());
        } else if (subdwMaskArray.size() >= 2) {
            extra.Resolution.SetValue(subdwMaskArray[1].c_str());
        } else {
            // The one allowed resolution is the main stream's own; the frame rate and the bit rate
            // then stay as they are too.
            return false;
        }
    }
    if (extra.FPS.Value() > subnRate) extra.FPS.SetValue(subnRate);
    return true;
}
