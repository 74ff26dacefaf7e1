// The icon table of the control page: picture names to the theme's icons
// with a state colour, backgrounds to gradients, unknown names to a neutral
// glyph; every name the screens use draws a picture, never its own name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/Icons.h"
#include "tests/support/TreePaths.h"

using namespace platform;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(IconTableTest, NamesMapToOneIconWithTheirStateColour) {
    struct Case {
        const char* name;
        const char* icon;
        IconState state;
    } cases[] = {
        {"set_normal.png", "emblems/emblem-system", IconState::Normal},
        {"set_selected.png", "emblems/emblem-system", IconState::Selected},
        {"func_record_normal.png", "actions/document-open-recent", IconState::Normal},
        {"back_normal.png", "actions/go-previous", IconState::Normal},
        {"audio_disable_normal.png", "status/audio-volume-muted", IconState::Normal},
        {"audio_selected.png", "status/audio-volume-high", IconState::Selected},
        {"player_play_btn_pre.png", "actions/media-playback-pause", IconState::Pressed},
        {"delete_normal_socket.png", "places/user-trash", IconState::Normal},
        {"playback_download_nor.png", "places/folder-download", IconState::Normal},
        {"im-1.png", "devices/camera-web", IconState::Normal},
        {"im1.png", "devices/camera-web", IconState::Selected},
        {"clock.png", "status/alarm", IconState::Normal},
        {"unclock.png", "status/alarm", IconState::Normal},
        {"day6_pressed.png", "text/Sa", IconState::Pressed},
        // The personal centre's My uploads and About rows (not the clock of the word "date", not
        // a letter "a").
        {"update.png", "actions/document-send", IconState::Normal},
        {"a.png", "actions/help-about", IconState::Normal},
        // The live view's full-screen pan and tilt button; the discovery tab's "life" strip a heart.
        {"fl_ptz_nor.png", "actions/find-location", IconState::Normal},
        {"life.png", "emblems/emblem-favorite", IconState::Normal},
        {"Elife.png", "emblems/emblem-favorite", IconState::Normal},
        {"LiveBgImage@2x.png", "", IconState::Normal},
        {"/sandbox/Library/Caches/ABC.jpg", "", IconState::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconChoice got = ResolveIcon(c.name);
        EXPECT_EQ(got.icon, c.icon);
        EXPECT_EQ(got.state, c.state);
    }
    // One icon, four state colours.
    std::set<std::string> colours;
    for (const char* n : {"share_normal.png", "share_selected.png", "share_press.png", "share_disable.png"}) {
        IconChoice got = ResolveIcon(n);
        EXPECT_EQ(got.icon, "actions/send-to") << n;
        colours.insert(got.color);
    }
    EXPECT_EQ(colours.size(), 4u);
    // Backgrounds are gradients; unknown names the neutral glyph.
    for (const char* n : {"My_Tabbar_BG.png", "top.png"}) {
        IconChoice bar = ResolveIcon(n);
        EXPECT_TRUE(bar.known) << n;
        EXPECT_TRUE(bar.icon.empty()) << n;
        EXPECT_FALSE(bar.top.empty()) << n;
    }
    EXPECT_FALSE(ResolveIcon("zzz_0.png").known);
}

// Pictures a person tells rows or targets apart by: within each group no two
// draw the same glyph, and none falls back to a word's generic glyph or the
// neutral one.
TEST(IconTableTest, PicturesOfOneListAreDistinct) {
    const std::vector<std::vector<std::string>> groups = {
        // The share sheet's targets.
        {"ZVShareResources.bundle/Share_qq_icon", "ZVShareResources.bundle/Share_qzone_icon",
         "ZVShareResources.bundle/Share_weixin_icon", "ZVShareResources.bundle/Share_weixinpengyou_icon",
         "ZVShareResources.bundle/Share_weibo_icon"},
        // The camera settings' rows.
        {"img_icon0.png", "img_icon1.png", "img_icon2.png", "img_icon3.png", "img_icon4.png", "img_icon5.png",
         "img_icon6.png", "img_icon7.png", "img_icon8.png", "img_icon9.png"},
        // The socket settings' rows.
        {"二维码", "报警", "密码修改", "电量", "指示灯", "关于设备"},
        // The discovery tab's tiles, in either language.
        {"newverfication.png", "newzvsc.png", "newzvmf.png", "newzvoffilial.png"},
        {"enNewVer.png", "enNewZvsc.png", "enNewZvsq.png", "enNewZvoff.png"},
        // The smart control panel's large dials, one a page.
        {"Cz", "夜灯背景", "USB", "远程拍照"},
        {"DZ", "USB"},  // the bulb socket's
        // The sports camera's mode panel: its functions, and the pictures, record and capture buttons.
        {"sports7.png", "sports5.png", "sports6.png", "sports4.png", "sports3.png"},
        {"sports1.png", "sports6.png", "sports2.png"},
        // The personal centre's rows.
        {"shopping2.png", "download3.png", "setting2.png", "update.png", "bangding.png", "a.png"},
        // The live view's tools: snapshot and record, and the ways to the device's pictures and
        // recordings.
        {"new_monitor_cap_normal.png", "new_record_normal.png", "func_devcapture_normal.png",
         "func_record_normal.png"},
        // The sports camera's switches: flip, backlight, stabiliser, and low light or wide dynamic
        // range (the backlight and the low light were two suns side by side).
        {"flip_down.png", "brightness.png", "swipe.png", "light_unopen.png"},
        {"flip_down.png", "brightness.png", "swipe.png", "WDR_OFF.png"},
        {"brightness_on.png", "light_open.png", "WDR_ON.png"},
    };
    for (const auto& group : groups) {
        std::set<std::string> icons;
        for (const std::string& n : group) {
            IconChoice got = ResolveIcon(n);
            EXPECT_TRUE(got.known) << n;
            EXPECT_FALSE(got.icon.empty()) << n;
            icons.insert(got.icon);
        }
        EXPECT_EQ(icons.size(), group.size()) << group.front();
    }
    // A function's turning picture is its resting one; none is the word "sport"'s video camera.
    for (const char* n : {"sports7", "sports5", "sports6", "sports4"})
        EXPECT_EQ(ResolveIcon(std::string(n) + n[6] + ".png").icon, ResolveIcon(std::string(n) + ".png").icon)
            << n;
    for (const char* n : {"sports1.png", "sports2.png", "sports3.png", "sports6.png", "sports7.png"})
        EXPECT_NE(ResolveIcon(n).icon, ResolveIcon("sport.png").icon) << n;
    EXPECT_EQ(ResolveIcon("sports6_stop.png").icon, "actions/media-playback-stop");
    // Each switch's on picture is its off one, lit.
    for (const auto& [off, on] :
         {std::pair{"brightness.png", "brightness_on.png"}, std::pair{"light_unopen.png", "light_open.png"},
          std::pair{"WDR_OFF.png", "WDR_ON.png"}}) {
        EXPECT_EQ(ResolveIcon(off).icon, ResolveIcon(on).icon) << off;
        EXPECT_NE(ResolveIcon(off).color, ResolveIcon(on).color) << off;
    }
    // A share target is not the generic share arrow.
    EXPECT_NE(ResolveIcon("ZVShareResources.bundle/Share_qq_icon").icon,
              ResolveIcon("share_normal.png").icon);
}

// Pictures whose name holds a word of another meaning draw what the picture shows: the shop's tile
// and row a shopping bag (they drew the heart of the likes), the album edit bar's merge two pictures
// joined (the word "video" drew a film, as its other buttons' videos), the new album's tip a speech
// bubble in the red of the mark it explains (the word "album" drew a folder).
TEST(IconTableTest, PicturesDrawWhatTheyMeanNotAWordOfTheirName) {
    const std::pair<const char*, const char*> cases[] = {
        {"newzvsc.png", "legacy/system-software-install"},
        {"enNewZvsc.png", "legacy/system-software-install"},
        {"shopping2.png", "legacy/system-software-install"},
        {"media_menu_videoSyn_normal.png", "devices/video-joined-displays"},
        {"Album02.png", "status/user-available"},
        {"Album_en_02.png", "status/user-available"},
        {"WIFIforeground.png", "devices/network-wireless"},  // not the camera of the word "foreground"
    };
    for (const auto& [name, icon] : cases) EXPECT_EQ(ResolveIcon(name).icon, icon) << name;
    // Not the glyph of the likes, of a video, of an album.
    EXPECT_NE(ResolveIcon("newzvsc.png").icon, ResolveIcon("icon_hand_white.png").icon);
    EXPECT_NE(ResolveIcon("media_menu_videoSyn_normal.png").icon, ResolveIcon("video.png").icon);
    EXPECT_NE(ResolveIcon("Album02.png").icon, ResolveIcon("album.png").icon);
    EXPECT_EQ(ResolveIcon("Album02.png").color, ResolveIcon("Album01.png").color);
}

// A device picture's thumbnail not fetched yet draws a picture's glyph on a plate filling its view (it
// was an empty grey box): the plate first, then the glyph over it, centred.
TEST(IconTableTest, APictureNotYetLoadedIsAGlyphOnAPlate) {
    const IconChoice c = ResolveIcon("bg.png");
    EXPECT_EQ(c.icon, "mimetypes/image-x-generic");
    ASSERT_FALSE(c.bottom.empty());
    EXPECT_NE(c.color, c.bottom);
    const auto svg = IconSvg("bg.png");
    ASSERT_TRUE(svg);
    const size_t plate = svg->find("<rect width=\"100%\" height=\"100%\" fill=\"" + c.bottom);
    const size_t glyph = svg->find("filter=\"url(#c)\"");
    ASSERT_NE(plate, std::string::npos) << *svg;
    ASSERT_NE(glyph, std::string::npos) << *svg;
    EXPECT_LT(plate, glyph);
    EXPECT_NE(svg->find("preserveAspectRatio=\"xMidYMid meet\""), std::string::npos);
    // A glyph without a plate keeps its own square.
    EXPECT_EQ(IconSvg("brightness.png")->find("<rect"), std::string::npos);
}

// The play buttons of the live view and the playback show "player_play_btn_pre" while the video plays
// and "player_play_btn_nor" while it is paused: the first is the pause button (as the live view's
// tool bar's "new_pouse"), the second the play button.
TEST(IconTableTest, ThePlayButtonWhilePlayingIsAPauseButton) {
    EXPECT_EQ(ResolveIcon("player_play_btn_pre.png").icon, ResolveIcon("new_pouse.png").icon);
    EXPECT_EQ(ResolveIcon("player_play_btn_nor.png").icon, "actions/media-playback-start");
    EXPECT_EQ(ResolveIcon("player_play_btn_pre.png").color, ResolveIcon("player_play_btn_nor.png").color);
}

// A glyph stands out from what it lies on: the not-connected screen's tiles (a kind's coloured glyph
// over its plate: a blue plate hid the blue camera), the white clock on the pictures list's red bar and
// the glyphs of the download screen's blue buttons.
TEST(IconTableTest, GlyphsStandOutFromTheirPlates) {
    auto luminance = [](const std::string& hex) {
        auto lin = [&](size_t at) {
            const double c = std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(1) + 0.7152 * lin(3) + 0.0722 * lin(5);
    };
    auto contrast = [&](const std::string& a, const std::string& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const std::pair<const char*, const char*> tiles[] = {
        {"WIFIBackground.png", "WIFIforeground.png"},
        {"defaultBackground.png", "cameraforeground.png"},
        {"BigEyeBackground.png", "BigEyeforeground.png"},
        {"kevBackground.png", "kevForeground.png"},
        {"未标题-1(3).png", "date2.png"},
    };
    for (const auto& [plate, glyph] : tiles) {
        const IconChoice p = ResolveIcon(plate), g = ResolveIcon(glyph);
        ASSERT_TRUE(p.icon.empty() && !p.top.empty()) << plate;
        ASSERT_FALSE(g.icon.empty()) << glyph;
        EXPECT_GE(contrast(g.color, p.top), 3) << glyph << " on " << plate;
        EXPECT_GE(contrast(g.color, p.bottom), 3) << glyph << " on " << plate;
    }
    // The discovery tab's "life" heart low on its blue page (light at the top, deep at the bottom),
    // as its tiles (it was the page's own blue).
    for (const char* glyph : {"life.png", "Elife.png", "newzvmf.png"}) {
        const IconChoice page = ResolveIcon("3001.png"), g = ResolveIcon(glyph);
        EXPECT_GE(contrast(g.color, page.top), 2) << glyph;
        EXPECT_GE(contrast(g.color, page.bottom), 3) << glyph;
    }
    // The device pictures screen's empty filter boxes on its grey (0.5) bar.
    EXPECT_GE(contrast(ResolveIcon("myUnselected.png").color, "#808080"), 3);
    // The download screen's buttons, light blue (90, 170, 230) under white titles.
    for (const char* glyph : {"change.png", "moreNormal.png"})
        EXPECT_GE(contrast(ResolveIcon(glyph).color, "#5aaae6"), 2.5) << glyph;
    // The smart panel's mode buttons on the tops of its pages, (61, 142, 195), (0, 178, 202),
    // (92, 96, 170) and (21, 167, 121): each state shows there (they were blue on blue), and the
    // chosen mode looks unlike the others.
    for (const char* top : {"#3d8ec3", "#00b2ca", "#5c60aa", "#15a779"})
        for (const auto& [normal, chosen] :
             {std::pair{"lastON.png", "lastONSLe.png"}, std::pair{"lastNZ.png", "lastNZsle.png"},
              std::pair{"lastZD.png", "lastZDSle.png"}}) {
            const IconChoice n = ResolveIcon(normal), c = ResolveIcon(chosen);
            EXPECT_EQ(n.icon, c.icon) << normal;
            EXPECT_GE(contrast(n.color, top), 2.5) << normal << " on " << top;
            EXPECT_GE(contrast(c.color, top), 2.5) << chosen << " on " << top;
            EXPECT_GE(contrast(n.color, c.color), 3) << normal;
        }
    // The pictures of the full-screen bars (grey 130) that are also on the playback's light tool bar.
    for (const char* glyph : {"audio_disable_normal.png", "monitor_cap_normal.png", "player_play_btn_pre.png",
                              "player_play_btn_nor.png", "fl_ptz_nor.png"}) {
        EXPECT_GE(contrast(ResolveIcon(glyph).color, "#828282"), 3) << glyph;
        EXPECT_GE(contrast(ResolveIcon(glyph).color, "#f2f2f7"), 3) << glyph;
    }
    // The record button's plate while recording, under its white title (the seconds).
    const IconChoice recording = ResolveIcon("composer_cut.png");
    ASSERT_TRUE(recording.icon.empty() && !recording.top.empty());
    EXPECT_GE(contrast("#ffffff", recording.top), 3);
    EXPECT_GE(contrast("#ffffff", recording.bottom), 3);
    // The dial's picture of an output that is on, on those tops too.
    for (const char* top : {"#3d8ec3", "#00b2ca", "#5c60aa", "#15a779"})
        for (const char* ring : {"lastcz2x.png", "lastyd2x.png", "lastusb2x.png", "lastpz2x.png"})
            EXPECT_GE(contrast(ResolveIcon(ring).color, top), 2.5) << ring << " on " << top;
    // The camera page's picture until its video plays, on white.
    EXPECT_GE(contrast(ResolveIcon("lastczkz.png").color, "#ffffff"), 3);
}

// The task editor's weekday buttons show their day, and a chosen day looks
// unlike one left out.
TEST(IconTableTest, WeekdayButtonsShowTheirDay) {
    const char* days[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    for (int i = 1; i <= 7; i++) {
        const std::string name = "day" + std::to_string(i);
        SCOPED_TRACE(name);
        auto normal = IconSvg(name + ".png"), chosen = IconSvg(name + "_pressed.png");
        ASSERT_TRUE(normal && chosen);
        EXPECT_NE(normal->find(std::string(">") + days[i - 1] + "</text>"), std::string::npos) << *normal;
        EXPECT_NE(chosen->find(std::string(">") + days[i - 1] + "</text>"), std::string::npos) << *chosen;
        EXPECT_NE(*normal, *chosen);
    }
}

// The discovery tab's tiles say what they open (their pictures carry their names on the phone, and
// the screen has no caption for them): the word lies under the glyph, in the glyph's colour; other
// tiles leave their lower part to the caption their screen gives them.
TEST(IconTableTest, DiscoveryTilesCarryTheirNames) {
    if (!std::filesystem::exists(std::string(IconThemeDir()) + "/status/security-high-symbolic.svg"))
        GTEST_SKIP() << "adwaita-icon-theme is not installed";
    const std::pair<const char*, const char*> tiles[] = {
        {"enNewVer.png", "Verify"},    {"enNewZvsc.png", "Shop"},      {"enNewZvsq.png", "Forum"},
        {"enNewZvoff.png", "Website"}, {"newverfication.png", "验证"}, {"newzvsc.png", "商城"},
        {"newzvmf.png", "论坛"},       {"newzvoffilial.png", "官网"},
    };
    for (const auto& [name, word] : tiles) {
        SCOPED_TRACE(name);
        const IconChoice c = ResolveIcon(name);
        EXPECT_EQ(c.place, IconPlace::Top);
        EXPECT_EQ(c.caption, word);
        auto svg = IconSvg(name);
        ASSERT_TRUE(svg);
        EXPECT_NE(svg->find(std::string(">") + word + "</text>"), std::string::npos) << *svg;
        EXPECT_NE(svg->find("fill=\"" + c.color + "\""), std::string::npos) << *svg;
        // Laid out with the glyph, in the box scaled to the tile (not in the tile's own points).
        EXPECT_LT(svg->find("<text"), svg->find("</svg>")) << *svg;
    }
    auto kind = IconSvg("ss4.png");
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->find("<text"), std::string::npos) << *kind;
}

// Choosers that open a list (the calendar's year and month buttons, the
// settings' value boxes): their picture is a drop-down mark at the end,
// beside the title or value, not a glyph under it.
TEST(IconTableTest, ChooserButtonsShowADropDownMarkAtTheirEnd) {
    if (!std::filesystem::exists(std::string(IconThemeDir()) + "/ui/pan-down-symbolic.svg"))
        GTEST_SKIP() << "adwaita-icon-theme is not installed";
    for (const char* name : {"t.png", "subscript.png"}) {
        const IconChoice t = ResolveIcon(name);
        EXPECT_EQ(t.icon, "ui/pan-down") << name;
        EXPECT_EQ(t.place, IconPlace::End) << name;
    }
    auto svg = IconSvg("t.png");
    ASSERT_TRUE(svg);
    EXPECT_NE(svg->find("preserveAspectRatio=\"xMaxYMid meet\""), std::string::npos) << *svg;
    EXPECT_EQ(svg->rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\"", 0), 0u) << *svg;
    EXPECT_EQ(ResolveIcon("set_normal.png").place, IconPlace::Centre);
    // A device kind's tile keeps its lower part for the kind's caption.
    EXPECT_EQ(ResolveIcon("设备选项640x1334_3.png").place, IconPlace::Top);
    EXPECT_EQ(ResolveIcon("ss4.png").place, IconPlace::Top);
    // The bars' settings gear: a gear with a margin round it, not one as large as the bar, whose hub's
    // hole shows the bar's colour as a disc.
    const IconChoice gear = ResolveIcon("设置.png");
    EXPECT_EQ(gear.icon, "emblems/emblem-system");
    EXPECT_EQ(gear.place, IconPlace::Inset);
    auto gearSvg = IconSvg("设置.png");
    ASSERT_TRUE(gearSvg);
    EXPECT_NE(gearSvg->find("viewBox=\"-5 -5 26 26\""), std::string::npos) << *gearSvg;
}

TEST(IconTableTest, EveryTableIconIsInTheInstalledTheme) {
    if (!Exists(std::string(IconThemeDir()) + "/actions/go-previous-symbolic.svg"))
        GTEST_SKIP() << "adwaita-icon-theme is not installed";
    for (const std::string& icon : IconTableIcons())
        EXPECT_TRUE(Exists(std::string(IconThemeDir()) + "/" + icon + "-symbolic.svg")) << icon;
}

// Every picture name written in the screens' sources: almost all have a real
// icon, and none is drawn as its own text.
TEST(IconTableTest, TheScreensPictureNamesDrawPictures) {
    if (!Exists(std::string(IconThemeDir()) + "/actions/go-previous-symbolic.svg"))
        GTEST_SKIP() << "adwaita-icon-theme is not installed";
    std::set<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(support::SourcePath("app"))) {
        if (!e.is_regular_file() || (e.path().extension() != ".cpp" && e.path().extension() != ".h"))
            continue;
        std::ifstream in(e.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // String literals of picture names: "name.png" or "name.jpg".
        for (const std::string ext : {".png\"", ".jpg\""})
            for (size_t at = text.find(ext); at != std::string::npos; at = text.find(ext, at + 1)) {
                size_t open = at;
                while (open > 0 && (std::isalnum(static_cast<unsigned char>(text[open - 1])) ||
                                    static_cast<unsigned char>(text[open - 1]) >= 0x80 ||
                                    (text[open - 1] && std::strchr("_@. -()", text[open - 1]))))
                    open--;
                if (open > 0 && text[open - 1] == '"' && open < at)
                    names.insert(text.substr(open, at + ext.size() - 1 - open));
            }
    }
    ASSERT_GT(names.size(), 300u);
    size_t known = 0;
    std::string neutral;
    for (const std::string& n : names) {
        auto svg = IconSvg(n);
        ASSERT_TRUE(svg) << n;
        EXPECT_EQ(svg->rfind("<svg ", 0), 0u) << n;
        EXPECT_EQ(svg->find(IconBaseName(n, nullptr) + ".png"), std::string::npos) << n;
        if (ResolveIcon(n).known)
            known++;
        else
            neutral += " " + n;
    }
    // Only the names that mean nothing by themselves ("0.png", "ss7.png")
    // get the neutral glyph.
    EXPECT_GE(known * 100, names.size() * 90) << known << " of " << names.size() << "; neutral:" << neutral;
}

}  // namespace
