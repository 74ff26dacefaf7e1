// Pictures for the bundle's picture names on the control page. The bundle
// carries no picture files: each name the screens use ("set_normal.png",
// "im1.png", "My_Tabbar_BG.png"...) maps, through one table (Icons.cpp), to
// a symbolic icon of the Adwaita icon theme (Debian's adwaita-icon-theme,
// LGPL-3 or CC-BY-SA-3.0) drawn in a colour, or for backgrounds to a colour
// gradient. A name's state suffix ("_normal", "_selected", "_press",
// "_disable"...) picks the colour of one icon. A name with no entry gets a
// neutral glyph, never its text. The page loads them as SVG
// (GET /icon/<name>).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class IconState { Normal, Selected, Pressed, Disabled };
enum class IconPlace { Centre, End, Top, Inset };

struct IconChoice {
    std::string icon;         // "<context>/<name>" of the theme's scalable icons (without "-symbolic.svg")
    std::string color;        // "#rrggbb" of the glyph, after the state
    std::string top, bottom;  // a background: the gradient's colours (icon empty); a glyph's plate: bottom
    IconState state = IconState::Normal;
    bool known = false;  // false: the neutral glyph
    // Where the glyph sits in whatever view draws it: centred in a square
    // of its own, at the trailing end at half the view's height (a
    // chooser's drop-down mark beside its title), or in the upper part of a
    // tile whose caption lies under it, or centred with a margin round it (a
    // bar's picture whose glyph the phone draws smaller than the picture).
    IconPlace place = IconPlace::Centre;
    // A word under a glyph in the upper part of a tile (the tile's name,
    // which its picture carries on the phone); empty for none.
    std::string caption;
};

// The base of a picture name: no folder, no "@2x", no extension, no state
// suffix; |state| gets the suffix's state.
std::string IconBaseName(const std::string& pictureName, IconState* state);

IconChoice ResolveIcon(const std::string& pictureName);

// The theme's folder of scalable icons.
const char* IconThemeDir();

// The SVG document the page draws for |pictureName|; nullopt when the
// theme's icon file is missing or unreadable (the page then draws the
// neutral glyph, which needs no file).
std::optional<std::string> IconSvg(const std::string& pictureName,
                                   const std::string& themeDir = IconThemeDir());

// Every icon the table names ("<context>/<name>"), for the check that the
// installed theme has them.
std::vector<std::string> IconTableIcons();

}  // namespace platform
