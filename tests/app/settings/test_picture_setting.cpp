// The picture and encoding screen against devemu: what it reads in each
// layout, that an untouched Save writes nothing, that a changed control
// writes only its record (with the bit rate the rules give), the logo text,
// and the failures of a read and of the encode write.
#include <algorithm>
#include <functional>
#include <optional>

#include "app/settings/PictureSettingViewController.h"
#include "app/settings/SettingsProbe.h"
#include "app/shell/common/GUI.h"
#include "sdk/api/BitRate.h"
#include "settings_fixture.h"
#include "support/screen_kit.h"

// Drives the picture screen against the emulated device and judges it by the requests that arrive
// there and by what its controls show. A test first edits the device's stored JSON, then opens the
// screen and waits for its reads, changes a control or none, saves, and parses the writes back.
// Edits to stored records must come before the opening, because the screen works on what it read.
// One fixture serves two layouts: a virtual method picks the device kind, and the tests for kind 8
// reuse its helpers.
BRINDLE_PRIVATE_NETNS();

using namespace settings_test;
using namespace platform;

namespace {

class PictureSettingTest : public SettingsScreenTest {
protected:
    void SetUp() override { SetUpKind(Kind()); }
    virtual int Kind() const { return 0; }

    // Capabilities and records whose values the rules leave alone.
    void SteadyDevice(int bitRate) {
        EditConfig("EncodeCapability", [](cJSON* j) {
            cJSON_ReplaceItemInArray(At(j, {"ImageSizePerChannel"}), 0, cJSON_CreateString("0x00004800"));
            cJSON_ReplaceItemInArray(At(j, {"ExImageSizePerChannel"}), 0, cJSON_CreateString("0x0000000A"));
        });
        // Callers pass either the rate the rules give, so that an untouched Save finds no
        // difference, or another one, such as 1536, that Save has to correct.
        EditConfig("Simplify.Encode", [&](cJSON* j) {
            cJSON_SetNumberValue(At(j, {"0", "MainFormat", "Video", "BitRate"}), bitRate);
        });
    }
    void OpenScreen() {
        screen = std::make_shared<PictureSettingViewController>();
        Open(screen, [&] {
            // Zero means a record has not been answered yet. A failed read has a nonzero code too,
            // so the wait also ends for a screen that could not load. The empty check is needed
            // because the loop alone would pass before any record was registered.
            if (ProgressHud::Shared().IsVisible() || screen->Configs().empty()) return false;
            for (auto& [name, p] : screen->Configs())
                if (p->ErrorCode() == 0) return false;
            return !Probe().Sports() || Probe().LogoRead();
        });
    }
    bool SaveAnswered() {
        // Ends on a result message, a hidden indicator or an alert, so true means only that the
        // save was answered, not that it succeeded; callers check the outcome themselves.
        screen->btnSaveClicked();
        return RunUntil([&] {
            return ProgressHud::Shared().GetKind() != HudKind::Progress ||
                   !ProgressHud::Shared().IsVisible() || TopAlert();
        });
    }
    // The written object of |name| (the whole configuration value).
    cJSON* Written(const std::string& name) {
        // Returns the first write whose Name begins with |name|, so "Camera.Param" finds
        // "Camera.Param.[0]" but would equally take "Camera.ParamEx.[0]". The caller owns the
        // returned tree and must free it with cJSON_Delete; the ones passed over are freed here,
        // and no match gives nullptr.
        for (auto& p : Got(DEVPTL_CONFIG_SET_REQ)) {
            cJSON* j = cJSON_Parse(p.Text().c_str());
            const cJSON* n = cJSON_GetObjectItemCaseSensitive(j, "Name");
            if (cJSON_IsString(n) && std::string(n->valuestring).rfind(name, 0) == 0) return j;
            cJSON_Delete(j);
        }
        return nullptr;
    }
    // Where the channel title row's arrow is drawn, in the row's button.
    std::optional<Rect> ArrowRect() {
        std::optional<Rect> found;
        std::function<void(const View&)> walk = [&](const View& v) {
            auto* b = dynamic_cast<const Button*>(&v);
            if (b && b->CurrentImage() == "arrow.png") {
                PValue::Dict d;
                b->Describe(d);
                const PValue* r = d.count("imageRect") ? &d.at("imageRect") : nullptr;
                if (r) {
                    const auto& a = r->AsArray();
                    found = Rect{a[0].AsReal(), a[1].AsReal(), a[2].AsReal(), a[3].AsReal()};
                } else {
                    found = b->Bounds();
                }
                EXPECT_EQ(b->Frame().width, kScreenWidth) << "the whole row takes the tap";
            }
            for (const auto& c : v.Subviews()) walk(*c);
        };
        walk(*screen->GetView());
        return found;
    }
    // Built anew on each call, so it follows |screen| after a reopening; OpenScreen() must have
    // run first, since the pointer starts out null.
    PictureSettingProbe Probe() const { return PictureSettingProbe(*screen); }
    std::shared_ptr<PictureSettingViewController> screen;
};

class SportsPictureSettingTest : public PictureSettingTest {
    int Kind() const override { return 8; }
};

TEST_F(PictureSettingTest, StandardLayoutWritesOnlyAChangedRecordWithItsBitRate) {
    // This rate is what the rules give for quality 4, the quality the device holds, so the first
    // Save has nothing to correct. The third argument is the quality: the expected value further
    // down differs from this only in its 5.
    SteadyDevice(KIV_CalcBitRate(8, 14, 4, 2, 30, 0, 0));
    EditConfig("Camera.Param", [](cJSON* j) { cJSON_SetNumberValue(At(j, {"Day_nfLevel"}), 2); });
    // Taken after the edits and before any Save, so it is the device's exact starting record and
    // can be turned into the expected one below.
    cJSON* before = StoredJson("Simplify.Encode");
    OpenScreen();
    auto reads = Names(DEVPTL_CONFIG_GET_REQ);
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"AVEnc.VideoWidget.[0]", "Camera.Param.[0]",
                                               "General.Location", "Simplify.Encode"}));
    const auto abilities = Names(DEVPTL_ABILITY_GET_REQ);
    EXPECT_EQ(std::count(abilities.begin(), abilities.end(), "EncodeCapability"), 1);
    for (auto& [name, p] : screen->Configs()) EXPECT_GE(p->ErrorCode(), 1) << name;
    EXPECT_EQ(*Probe().Resolution()->showArray, (std::vector<std::string>{"720P", "1080P"}));
    EXPECT_EQ(Probe().Resolution()->GetStrValue(), "1080P");
    EXPECT_EQ(Probe().FrameRate()->GetIntValue(), 25);
    EXPECT_EQ(Probe().Quality()->GetIntValue(), 4);
    EXPECT_EQ(Probe().VideoFormat(), 0);
    EXPECT_FALSE(Probe().WideSwitch()->Enabled()) << "unbound in this layout";
    EXPECT_FALSE(Probe().ImageQuality());
    // The channel title row's arrow at the row's end, not in its middle.
    const auto arrow = ArrowRect();
    ASSERT_TRUE(arrow);
    EXPECT_GE(arrow->x, kScreenWidth - 50);
    EXPECT_LE(arrow->x + arrow->width, kScreenWidth - 10);

    screen->btnSaveClicked();
    EXPECT_TRUE(Closed()) << "nothing changed: nothing to wait for";
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());

    OpenScreen();
    screen_kit::Find<UICommbox>(*screen, *Probe().Quality())->Select(4);  // "Better", 5
    ASSERT_TRUE(SaveAnswered());
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("set_success"));
    EXPECT_TRUE(Closed());
    ASSERT_EQ(Got(DEVPTL_CONFIG_SET_REQ).size(), 1u);
    cJSON* sent = Written("Simplify.Encode");
    ASSERT_TRUE(sent);
    // The expected record is the starting one with quality 4 turned into 5 and the rate
    // recomputed. Comparing whole objects shows that no other field moved.
    cJSON_SetNumberValue(At(before, {"0", "MainFormat", "Video", "Quality"}), 5);
    cJSON_SetNumberValue(At(before, {"0", "MainFormat", "Video", "BitRate"}),
                         KIV_CalcBitRate(8, 14, 5, 2, 30, 0, 0));
    EXPECT_TRUE(cJSON_Compare(At(sent, {"Simplify.Encode"}), before, true))
        << Got(DEVPTL_CONFIG_SET_REQ)[0].Text();
    cJSON_Delete(sent);
    cJSON_Delete(before);
}

TEST_F(SportsPictureSettingTest, SportsLayoutReadsTwiceAndWritesBitRateNoiseLevelAndLogo) {
    // 1536 is not what the rules give here, so Save must replace it, with 9580 as checked below,
    // although no encoding control is touched.
    SteadyDevice(1536);
    EditConfig("Simplify.Encode", [](cJSON* j) {
        cJSON_ReplaceItemInObject(At(j, {"0", "MainFormat", "Video"}), "Compression",
                                  cJSON_CreateString("H.264"));
    });
    OpenScreen();
    auto reads = Names(DEVPTL_CONFIG_GET_REQ);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "Camera.ParamEx.[0]"), 2);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "fVideo.OsdLogo"), 1);
    EXPECT_EQ(*Probe().Resolution()->showArray, (std::vector<std::string>{"720P@30fps", "1080P@30fps"}));
    EXPECT_FALSE(Probe().FrameRate());
    EXPECT_FALSE(Probe().MirrorSwitch());
    EXPECT_EQ(Probe().Sound()->GetIntValue(), 2) << "the device's 3 shown as the level it becomes";
    EXPECT_TRUE(Probe().WatermarkSwitch()->On());

    screen_kit::Find<Switch>(*screen, *Probe().WatermarkSwitch())->SetOn(false);
    ASSERT_TRUE(SaveAnswered());
    EXPECT_TRUE(Closed());
    auto names = Names(DEVPTL_CONFIG_SET_REQ);
    std::sort(names.begin(), names.end());
    // One switch was moved but three records go out: the encode record for its bit rate,
    // Camera.Param for the level that 3 becomes, 2, and the logo for the switch.
    EXPECT_EQ(names, (std::vector<std::string>{"Camera.Param.[0]", "Simplify.Encode", "fVideo.OsdLogo"}));
    cJSON* enc = Written("Simplify.Encode");
    EXPECT_EQ(At(enc, {"Simplify.Encode", "0", "MainFormat", "Video", "BitRate"})->valueint, 9580);
    cJSON_Delete(enc);
    cJSON* cam = Written("Camera.Param");
    EXPECT_EQ(At(cam, {"Camera.Param.[0]", "Day_nfLevel"})->valueint, 2);
    cJSON_Delete(cam);
    // The device gets the logo body as JSON text (the SDK puts its own
    // session in).
    cJSON* logo = Written("fVideo.OsdLogo");
    cJSON* expected = cJSON_Parse(R"({"BgTrans":0,"Enable":0,"FgTrans":128,"Left":10,"Top":20})");
    EXPECT_TRUE(cJSON_Compare(At(logo, {"fVideo.OsdLogo"}), expected, true));
    cJSON_Delete(expected);
    cJSON_Delete(logo);
    EXPECT_EQ(screen->LogoText(), "{\"Name\" : \"fVideo.OsdLogo\",\"SessionID\" : \"" + SessionText() +
                                      "\",\"fVideo.OsdLogo\":{\"BgTrans\":0,\"Enable\":0,\"FgTrans\":128,"
                                      "\"Left\":10,\"Top\":20}}");
}

TEST_F(SportsPictureSettingTest, UnchangedLogoSwitchSendsNoLogoWrite) {
    SteadyDevice(KIV_CalcBitRate(8, 14, 4, 2, 30, 0, 8));
    EditConfig("Camera.Param", [](cJSON* j) { cJSON_SetNumberValue(At(j, {"Day_nfLevel"}), 4); });
    // A listed picture quality (256 is none: the box would write its first).
    EditConfig("Simplify.Encode", [](cJSON* j) {
        cJSON_SetNumberValue(At(j, {"0", "ExtraFormat", "Video", "BitRate"}), 2048);
    });
    OpenScreen();
    screen->btnSaveClicked();
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
}

TEST_F(PictureSettingTest, AFailedReadBlocksSaveAndAFailedEncodeWriteKeepsTheScreen) {
    // The failed read still ends with a nonzero code, so OpenScreen() returns and Save can be
    // tried on a screen that has not got all its data.
    emu->SetRet(DEVPTL_ABILITY_GET_REQ, 607);
    OpenScreen();
    EXPECT_FALSE(screen->CanSave());
    screen->btnSaveClicked();
    EXPECT_EQ(ProgressHud::Shared().GetKind(), HudKind::Error);
    EXPECT_EQ(ProgressHud::Shared().Status(), GUI::GUI_TS("set_failure"));
    EXPECT_FALSE(Closed());
    EXPECT_TRUE(Got(DEVPTL_CONFIG_SET_REQ).empty());
    ASSERT_TRUE(screen_kit::Press(*screen, Probe().BackButton()));
    EXPECT_TRUE(Closed());

    emu->ClearRet(DEVPTL_ABILITY_GET_REQ);
    emu->SetRet(DEVPTL_CONFIG_SET_REQ, 607);
    OpenScreen();
    screen_kit::Find<UICommbox>(*screen, *Probe().Quality())->Select(2);
    ASSERT_TRUE(SaveAnswered());
    ASSERT_TRUE(TopAlert());
    EXPECT_EQ(TopAlert()->Message(), "Configuration failed. Please try again later");
    TopAlert()->PressButton(1);
    EXPECT_FALSE(Closed());
    // The screen kept the choice, so saving again needs no new selection. The old message is
    // dismissed first so that it is not taken for this Save's answer.
    emu->ClearRet(DEVPTL_CONFIG_SET_REQ);
    ProgressHud::Shared().Dismiss();
    ASSERT_TRUE(SaveAnswered());
    EXPECT_TRUE(Closed());
}

}  // namespace
