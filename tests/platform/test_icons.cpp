// The icon table of the control page: picture names to the theme's icons
// with a state colour, backgrounds to gradients, unknown names to a neutral
// glyph; every name the screens use draws a picture, never its own name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/Icons.h"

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
        {"player_play_btn_pre.png", "actions/media-playback-start", IconState::Pressed},
        {"delete_normal_socket.png", "places/user-trash", IconState::Normal},
        {"playback_download_nor.png", "places/folder-download", IconState::Normal},
        {"im-1.png", "devices/camera-web", IconState::Normal},
        {"im1.png", "devices/camera-web", IconState::Selected},
        {"clock.png", "status/alarm", IconState::Normal},
        {"unclock.png", "status/alarm", IconState::Normal},
        {"day6_pressed.png", "text/Sa", IconState::Pressed},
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
        // The live view's tools: snapshot and record, and the ways to the device's pictures and
        // recordings.
        {"new_monitor_cap_normal.png", "new_record_normal.png", "func_devcapture_normal.png",
         "func_record_normal.png"},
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
    // A share target is not the generic share arrow.
    EXPECT_NE(ResolveIcon("ZVShareResources.bundle/Share_qq_icon").icon,
              ResolveIcon("share_normal.png").icon);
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
    for (auto& e : std::filesystem::recursive_directory_iterator(BRINDLE_SOURCE_DIR "/app")) {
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
