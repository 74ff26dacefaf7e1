#include "platform/Icons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform {

namespace {

// The picture table. |name| is a picture's base name (IconBaseName), or
// "*word" for any base name that holds the word (letter case ignored); the
// first entry that matches wins, exact names before words. |icon| is
// "<context>/<name>" of the theme, "text/<word>" for a picture of a short
// word (a weekday's button), or "bg" for a background, whose gradient is
// |color| (top) to |bottom| (for a glyph, |bottom| is the colour of a plate
// filling the view under it). |color| empty: the state's colour. |state|
// other than "" forces the state (tab pictures whose names carry it
// without a suffix). |place| "end" or "top": the glyph at the trailing end
// of the view or in its upper part, not centred; "inset": centred with a
// margin round it (IconChoice::place). |lit|: the colour of the selected
// and the pressed state where the common ones would not show on what the
// picture lies on. |caption|: a word drawn under a "top" glyph, for a tile
// whose picture on the phone carries its name (the page has no other text
// for it).
struct Entry {
    const char* name;
    const char* icon;
    const char* color;
    const char* bottom;
    const char* state;
    const char* place = "";
    const char* lit = nullptr;
    const char* caption = nullptr;
};

constexpr const char* kAccent = "#007aff";   // selected
constexpr const char* kPlain = "#3a7bd5";    // normal
constexpr const char* kGrey = "#8e8e93";     // normal tab, unchecked box
constexpr const char* kPressed = "#0051a8";  // pressed
constexpr const char* kDisabled = "#c7c7cc";
constexpr const char* kRed = "#e5383b";
constexpr const char* kGreen = "#34c759";
constexpr const char* kDeep = "#0a2a66";  // on mid grey as on white

constexpr Entry kTable[] = {
    // The tab bar: the normal and the selected picture of each tab (the selected one red, as its
    // title).
    {"im-1", "devices/camera-web", kGrey, nullptr, "normal"},
    {"im1", "devices/camera-web", kRed, nullptr, "selected"},
    {"im-2", "places/folder-pictures", kGrey, nullptr, "normal"},
    {"im2", "places/folder-pictures", kRed, nullptr, "selected"},
    {"0333", "mimetypes/video-x-generic", kGrey, nullptr, "normal"},
    {"im3", "mimetypes/video-x-generic", kRed, nullptr, "selected"},
    {"im-4", "actions/system-search", kGrey, nullptr, "normal"},
    {"im4", "actions/system-search", kRed, nullptr, "selected"},
    // Bars and backgrounds.
    {"未标题-1(3)", "bg", "#f0554a", "#d9443a", ""},
    {"MZ_Login_Login", "bg", "#f0554a", "#d9443a", ""},
    {"上部投影", "bg", "#00000033", "#00000000", ""},
    {"下面投影", "bg", "#00000000", "#00000033", ""},
    {"虚线", "bg", "#c7c7cc", "#c7c7cc", ""},
    {"有录像", "bg", "#cfe3ff", "#a9cdff", ""},
    {"当日-有录像", "bg", "#3d8fe0", "#2a6fbd", ""},
    {"My_Tabbar_BG", "bg", "#3d8fe0", "#2a6fbd", ""},
    {"top", "bg", "#3d8fe0", "#2a6fbd", ""},  // the playback and calendar bars, under white buttons
    {"WhiteNav", "bg", "#ffffff", "#f2f2f7", ""},
    {"white", "bg", "#ffffff", "#ffffff", ""},
    {"MZ_Login_BG", "bg", "#4facfe", "#1c5fb8", ""},
    {"MZ_Login_TX_BG", "bg", "#ffffff", "#eef3fb", ""},
    {"MZ_Code_BG_Enabled", "bg", "#3d8fe0", "#2a6fbd", ""},
    {"MZ_Code_BG_Disabled", "bg", "#c7c7cc", "#aeaeb2", ""},
    // The personal centre's header, under its dark title, back arrow and texts.
    {"PersonalCentermain", "bg", "#eef5fd", "#cfe2f7", ""},
    {"personal Center3", "status/avatar-default", nullptr, nullptr, ""},  // the account picture
    {"LiveBgImage", "bg", "#1c1c1e", "#000000", ""},
    {"RemoteBg", "bg", "#2c2c2e", "#1c1c1e", ""},
    {"main", "bg", "#eaf3fe", "#c9e0ff", ""},  // the download screen's header, under its blue close mark
    {"video_bg", "actions/media-playback-start", "#ffffff", nullptr,
     ""},  // the play mark over a video's picture
    // The counts of an upload (a video tile, a photo's detail): its likes (a heart; white on a
    // tile's picture), its views (an eye) and its comments (a speech bubble, not the new message's
    // bubble with a plus). The words "hand", "msg" and "auth" would read as a touchpad, a letter and
    // a padlock.
    {"icon_hand_white", "emblems/emblem-favorite", "#ffffff", nullptr, ""},
    {"icon_hand", "emblems/emblem-favorite", kGrey, nullptr, ""},
    {"icon_visits", "actions/view-reveal", kGrey, nullptr, ""},
    {"album_list_auth", "actions/view-reveal", kGrey, nullptr, ""},  // also an album's "visible to all"
    {"icon_comments", "status/user-available", kGrey, nullptr, ""},
    {"icon_msg", "status/user-available", kGrey, nullptr, ""},
    // The upload screen's tile that adds pictures to the upload (a plus, not the upload's page with
    // an arrow), and the new album screen's mark beside an empty name.
    {"upload_imglist_add", "actions/list-add", kGrey, nullptr, "", "inset"},
    {"Album01", "status/dialog-warning", kRed, nullptr, ""},
    // The tip beside that mark, in Chinese or in English (a picture of its words): a speech bubble in
    // the mark's red, not the folder of the word "album".
    {"Album02", "status/user-available", kRed, nullptr, ""},
    {"Album_en_02", "status/user-available", kRed, nullptr, ""},
    {"shawd", "bg", "#00000000", "#00000066", ""},
    {"ImageLine", "bg", "#d1d1d6", "#d1d1d6", ""},
    {"RedControl_Line", "bg", "#e5383b", "#e5383b", ""},
    {"guide_line", "bg", "#d1d1d6", "#d1d1d6", ""},
    {"bg_timelist_clock", "bg", "#f4f9f1", "#e3efdc", ""},  // the pill under a task's on/off time
    {"Highlight", "bg", "#ffffff55", "#ffffff22", ""},
    // The video clips screen's back button (a light bar): its arrow, not a grey square.
    {"liaghtgary", "actions/go-previous", "#1c1c1e", nullptr, ""},
    {"selecttextback", "bg", "#f2f2f7", "#e5e5ea", ""},
    // The video editors' save button: a green button under its white title (a glyph there lay
    // under the title's words).
    {"Save", "bg", "#34c759", "#27ae60", ""},
    {"list_item_bulb_bg", "bg", "#fff4d6", "#ffe7a3", ""},
    {"list_item_bulbsocket_bg", "bg", "#fff4d6", "#ffe7a3", ""},
    {"list_item_kev_bg", "bg", "#e3f0ff", "#c9e0ff", ""},
    {"socket_list_item_bg", "bg", "#e8f8ec", "#cdeed6", ""},
    // The device list: its bar's buttons and each row's Share, Alarm,
    // Cloud and Public buttons.
    // Its left button, also the not-connected screen's and the sports camera's (the first screens
    // after a login): each opens the account's personal centre, none goes back.
    {"未标题-2(4)", "status/avatar-default", "#ffffff", nullptr, ""},
    {"未标题-2(5)", "status/avatar-default", "#ffffff", nullptr, ""},
    {"未标题-1(2)", "actions/list-add", "#ffffff", nullptr, ""},
    // The settings gear of the sports camera's and the smart panel's bars, as large as the bar: a
    // gear with margin round it (filling the picture, its hub's hole read as a disc of the bar's colour).
    {"设置", "emblems/emblem-system", "#ffffff", nullptr, "", "inset"},
    {"9", "actions/send-to", nullptr, nullptr, ""},
    {"share9", "actions/send-to", kAccent, nullptr, ""},
    {"10", "status/alarm", nullptr, nullptr, ""},
    {"11", "status/weather-overcast", nullptr, nullptr, ""},
    {"12", "places/network-workgroup", kAccent, nullptr, ""},
    {"13", "places/network-workgroup", nullptr, nullptr, ""},
    {"未标题-3", "places/network-workgroup", nullptr, nullptr, ""},
    {"圈", "ui/radio", kGrey, nullptr, ""},
    {"设备选项640x1334_0", "devices/camera-web", nullptr, nullptr, "", "top"},
    {"ss1", "devices/camera-web", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_1", "devices/camera-web", nullptr, nullptr, "", "top"},
    {"ss2", "devices/camera-web", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_2", "devices/camera-web", nullptr, nullptr, "", "top"},
    {"ss3", "devices/camera-web", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_3", "devices/ac-adapter", nullptr, nullptr, "", "top"},
    {"ss4", "devices/ac-adapter", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_4", "status/display-brightness", nullptr, nullptr, "", "top"},
    {"ss5", "status/display-brightness", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_5", "categories/applications-science", nullptr, nullptr, "", "top"},
    {"ss6", "categories/applications-science", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_6", "devices/camera-video", nullptr, nullptr, "", "top"},
    {"ss7", "devices/camera-video", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_7", "status/display-brightness", nullptr, nullptr, "", "top"},
    {"ss8", "status/display-brightness", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_9", "status/display-brightness", nullptr, nullptr, "", "top"},
    {"ss10", "status/display-brightness", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_10", "status/weather-overcast", nullptr, nullptr, "", "top"},
    {"ss11", "status/weather-overcast", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_11", "devices/audio-speakers", nullptr, nullptr, "", "top"},
    {"ss12", "devices/audio-speakers", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_12", "devices/camera-web", nullptr, nullptr, "", "top"},
    {"ss13", "devices/camera-web", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_13", "devices/phone", nullptr, nullptr, "", "top"},
    {"ss14", "devices/phone", kAccent, nullptr, "selected", "top"},
    {"设备选项640x1334_14", "status/dialog-question", nullptr, nullptr, "", "top"},
    {"ss15", "status/dialog-question", kAccent, nullptr, "selected", "top"},
    {"9-9", "actions/send-to", kPressed, nullptr, ""},
    {"10-10", "status/alarm", kPressed, nullptr, ""},
    {"11-11", "status/weather-overcast", kPressed, nullptr, ""},
    {"12-12", "places/network-workgroup", kPressed, nullptr, ""},
    {"13-13", "places/network-workgroup", kPressed, nullptr, ""},
    // A picture not yet loaded (a device picture's thumbnail before it arrives): a picture's glyph on a
    // light grey plate filling the view, not an empty grey box.
    {"bg", "mimetypes/image-x-generic", kGrey, "#e5e5ea", "", "inset"},
    {"bg2", "bg", "#f2f2f7", "#e5e5ea", ""},
    {"Bj4", "bg", "#ffffff", "#f2f2f7", ""},  // the add-device entry screen
    {"bg22", "bg", "#f2f2f7", "#e5e5ea", ""},
    {"bg3", "bg", "#f2f2f7", "#e5e5ea", ""},
    {"3001", "bg", "#4facfe", "#2a6fbd", ""},
    {"manage_cell", "ui/checkbox-checked", kAccent, nullptr, ""},
    {"media_menu_all", "actions/edit-select-all", nullptr, nullptr, ""},
    // The album's edit bar: merging videos into one, two pictures joined (the word "video" drew a
    // film).
    {"media_menu_videoSyn", "devices/video-joined-displays", nullptr, nullptr, ""},
    // The smart panel's mode buttons (on, off, timed, automatic) on the coloured top of each
    // output's page (blue, teal, violet, green): dark while not chosen, white when chosen (the
    // common blues vanished there).
    {"lastNZ", "status/alarm", "#1c1c1e", nullptr, "", "", "#ffffff"},
    {"lastON", "actions/system-shutdown", "#1c1c1e", nullptr, "", "", "#ffffff"},
    {"lastONSLe", "actions/system-shutdown", "#ffffff", nullptr, "selected"},
    {"lastZD", "legacy/preferences-system-time", "#1c1c1e", nullptr, "", "", "#ffffff"},
    // The dial's picture of an output that is on, white on its page's top as the dial's ring.
    {"lastcz2x", "devices/ac-adapter", "#ffffff", nullptr, ""},
    {"lastczkz", "devices/ac-adapter", nullptr, nullptr, ""},  // also the camera page's holder, on white
    {"lastpz2x", "devices/camera-photo", "#ffffff", nullptr, ""},
    {"lastusb2x", "devices/drive-removable-media", "#ffffff", nullptr, ""},
    {"lastyd2x", "devices/input-touchpad", "#ffffff", nullptr, ""},
    {"E01", "status/weather-showers", nullptr, nullptr, ""},
    {"E02", "status/weather-showers", nullptr, nullptr, ""},
    {"高", "status/audio-volume-high", nullptr, nullptr, ""},
    {"中", "status/audio-volume-medium", nullptr, nullptr, ""},
    {"低", "status/audio-volume-low", nullptr, nullptr, ""},
    {"动感", "emblems/emblem-music", "#f5a623", nullptr, ""},
    {"动感-1", "emblems/emblem-music", kAccent, nullptr, "selected"},
    {"活泼", "emblems/emblem-music", kGreen, nullptr, ""},
    {"活泼-1", "emblems/emblem-music", kAccent, nullptr, "selected"},
    {"怀旧", "emblems/emblem-music", "#a2845e", nullptr, ""},
    {"怀旧-1", "emblems/emblem-music", kAccent, nullptr, "selected"},
    // Login and account.
    {"MZ_Login_User", "status/avatar-default", kGrey, nullptr, ""},
    {"MZ_Login_Lock", "status/dialog-password", kGrey, nullptr, ""},
    {"MZ_Login_Login", "actions/go-next", "#ffffff", nullptr, ""},
    {"MZ_Login_Selected", "ui/checkbox-checked", kAccent, nullptr, ""},
    {"MZ_Login_Unselected", "ui/checkbox", kGrey, nullptr, ""},
    {"5", "ui/checkbox-checked", kAccent, nullptr, ""},  // the login's ticked boxes
    {"MZ_Phone", "devices/phone", kGrey, nullptr, ""},
    {"MZ_Person", "status/avatar-default", "#ffffff", nullptr, ""},
    {"MZ_Add", "actions/list-add", "#ffffff", nullptr, ""},
    {"MZ_AlarmInfo", "status/alarm", "#ffffff", nullptr, ""},
    {"MZ_Back", "actions/go-previous", "#ffffff", nullptr, ""},
    {"nav_back", "actions/go-previous", "#ffffff", nullptr, ""},
    {"white_back", "actions/go-previous", "#ffffff", nullptr, ""},
    {"black_back", "actions/go-previous", "#1c1c1e", nullptr, ""},
    {"red_back", "actions/go-previous", kRed, nullptr, ""},
    {"changePW", "status/dialog-password", nullptr, nullptr, ""},
    {"lock_password", "status/dialog-password", nullptr, nullptr, ""},
    {"about_app_logo", "devices/camera-web", kAccent, nullptr, ""},
    {"clearTheCache", "actions/edit-clear-all", nullptr, nullptr, ""},
    // The stream quality button ("clear" as in a clear picture) under its
    // title (SD, HD): a light plate, not the erase glyph.
    {"clear", "bg", "#eef3fa", "#d6e0ee", ""},
    // Check boxes and marks.
    {"check_off", "ui/checkbox", kGrey, nullptr, ""},
    {"check_on", "ui/checkbox-checked", kAccent, nullptr, ""},
    {"check", "ui/checkbox", kGrey, nullptr, ""},
    // The device pictures screen's filter boxes, on its grey bar beside white words.
    {"myUnselected", "ui/checkbox", "#ffffff", nullptr, ""},
    {"mySelected", "ui/checkbox-checked", kAccent, nullptr, ""},
    {"orignal_unchoose", "ui/checkbox", kGrey, nullptr, ""},
    {"manage_cell_unselected", "ui/checkbox", kGrey, nullptr, ""},
    {"manage_cell_selected", "ui/checkbox-checked", kAccent, nullptr, ""},
    {"Dele", "places/user-trash", kRed, nullptr, "selected"},
    {"selecttrue", "emblems/emblem-ok", kAccent, nullptr, ""},
    {"selected", "emblems/emblem-ok", kAccent, nullptr, ""},
    {"choosedFile", "ui/checkbox-checked", kAccent, nullptr, ""},
    {"chooseFile", "ui/checkbox", kGrey, nullptr, ""},
    {"checkAll", "actions/edit-select-all", nullptr, nullptr, ""},
    {"chooseAll", "actions/edit-select-all", nullptr, nullptr, ""},
    {"success", "emblems/emblem-ok", kGreen, nullptr, ""},
    {"doneImage", "emblems/emblem-ok", kGreen, nullptr, ""},
    {"error", "status/dialog-error", kRed, nullptr, ""},
    {"redround", "status/user-busy", kRed, nullptr, ""},
    // A chooser's drop-down mark: a strip along the value's lower edge with the mark at its end.
    {"subscript", "ui/pan-down", kGrey, nullptr, "", "end"},
    // Live view and playback tools.
    {"audio", "status/audio-volume-high", nullptr, nullptr, ""},
    // The pictures of the live view's and the playback's full-screen bars: a deep blue that shows on
    // the bars' grey (130, at 0.8 over the video; the common blues vanished there) as on the light
    // tool bar of the playback's upright screen.
    {"audio_disable", "status/audio-volume-muted", kDeep, nullptr, ""},
    {"monitor_cap", "devices/camera-photo", kDeep, nullptr, ""},
    {"player_play_btn", "actions/media-playback-start", kDeep, nullptr, ""},
    {"player_play_btn_pre", "actions/media-playback-pause", kDeep, nullptr, "", "",
     kDeep},  // shown while playing
    {"new_audio_disable", "status/audio-volume-muted", nullptr, nullptr, ""},
    {"new_audio", "status/audio-volume-high", nullptr, nullptr, ""},
    {"voice_mail_talk", "devices/audio-input-microphone", nullptr, nullptr, ""},
    // The live view's full-screen pan and tilt button: a sight to aim the camera by.
    {"fl_ptz", "actions/find-location", kDeep, nullptr, ""},
    // The live view's way to the device's recordings (a clock: what it recorded) and pictures, not the
    // record dot and the camera of the tools that record and take a snapshot.
    {"func_record", "actions/document-open-recent", nullptr, nullptr, ""},
    {"func_devcapture", "places/folder-pictures", nullptr, nullptr, ""},
    {"new_pouse", "actions/media-playback-pause", nullptr, nullptr, ""},
    {"videoPuse", "actions/media-playback-pause", nullptr, nullptr, ""},
    {"VideosynStop", "actions/media-playback-stop", nullptr, nullptr, ""},
    // The sports camera's backlight compensation (a sun) and low-light mode (a moon: the camera's
    // setting for dim scenes, not a second sun beside the first), blue while off, lit orange while on.
    {"brightness", "status/display-brightness", kPlain, nullptr, ""},
    {"brightness_on", "status/display-brightness", "#f5a623", nullptr, ""},
    {"light_unopen", "status/weather-clear-night", kPlain, nullptr, ""},
    {"light_open", "status/weather-clear-night", "#f5a623", nullptr, ""},
    // Its wide dynamic range, in the low-light mode's place on cameras without one: a sun on the
    // horizon (a bright sky over a dark ground), not the backlight's sun.
    {"WDR_ON", "status/daytime-sunrise", kAccent, nullptr, ""},
    {"WDR_OFF", "status/daytime-sunrise", kGrey, nullptr, ""},
    {"icon_speed_fast", "actions/media-seek-forward", nullptr, nullptr, ""},
    {"icon_speed_slow", "actions/media-seek-backward", nullptr, nullptr, ""},
    {"flip_up", "actions/object-flip-vertical", nullptr, nullptr, ""},
    {"flip_down", "actions/object-flip-vertical", nullptr, nullptr, ""},
    {"allScrrenRotate", "actions/object-rotate-right", nullptr, nullptr, ""},
    {"loop_video", "status/media-playlist-repeat", nullptr, nullptr, ""},
    {"rightsetting", "emblems/emblem-system", "#ffffff", nullptr, ""},  // on the album's blue bar
    {"sd", "devices/media-flash", nullptr, nullptr, ""},
    {"InstructionIdentification", "status/dialog-information", nullptr, nullptr, ""},
    {"TriangleIdentification", "ui/pan-down", nullptr, nullptr, ""},
    {"indicate", "ui/pan-down", nullptr, nullptr, ""},
    {"arrow", "actions/go-next", kGrey, nullptr, ""},
    {"new", "status/software-update-available", kRed, nullptr, ""},
    {"new_p", "devices/camera-photo", nullptr, nullptr, ""},
    {"newpic", "devices/camera-photo", nullptr, nullptr, ""},
    {"newrecode", "actions/media-record", kRed, nullptr, ""},
    {"tianjia", "actions/list-add", nullptr, nullptr, ""},
    {"bangding", "actions/insert-link", nullptr, nullptr, ""},
    {"connect-1", "actions/insert-link", nullptr, nullptr, ""},
    {"look", "actions/view-reveal", nullptr, nullptr, ""},
    {"select-03", "ui/pan-down", kGrey, nullptr, ""},  // the login's list of earlier accounts
    // The calendar's year and month buttons, which open the year and the
    // month lists: a white drop-down mark after the title.
    {"t", "ui/pan-down", "#ffffff", nullptr, "", "end"},
    // The personal centre's About and My uploads rows: an "i", and a page with an upward arrow
    // (the word "date" in "update" drew a clock).
    {"a", "actions/help-about", nullptr, nullptr, ""},
    {"update", "actions/document-send", nullptr, nullptr, ""},
    {"long", "actions/view-continuous", nullptr, nullptr, ""},
    // The personal centre's shop row: a shopping bag (the theme's software shop), not a heart.
    {"shopping2", "legacy/system-software-install", nullptr, nullptr, ""},
    {"prompt", "status/dialog-information", nullptr, nullptr, ""},
    {"explain", "status/dialog-question", nullptr, nullptr, ""},
    {"Press", "devices/input-touchpad", nullptr, nullptr, ""},
    {"wait", "status/content-loading", kGrey, nullptr, ""},
    {"waitDownload", "status/content-loading", kGrey, nullptr, ""},
    {"waitImage", "status/image-loading", kGrey, nullptr, ""},
    {"album_list_no_img", "status/image-missing", kGrey, nullptr, ""},
    {"album_list_noimg_en", "status/image-missing", kGrey, nullptr, ""},
    {"NoEquipment_CH", "status/dialog-question", kGrey, nullptr, ""},
    {"NoEquipment_EN", "status/dialog-question", kGrey, nullptr, ""},
    {"lock-on", "status/changes-prevent", nullptr, nullptr, ""},
    {"lock-off", "status/changes-allow", nullptr, nullptr, ""},
    // A timed task's switch: its alarm clock grey while off, coloured while on.
    {"unclock", "status/alarm", kGrey, nullptr, ""},
    {"clock", "status/alarm", kAccent, nullptr, ""},
    // The task editor's weekday buttons, Monday first: outlined, filled when chosen.
    {"day1", "text/Mo", kGrey, nullptr, ""},
    {"day2", "text/Tu", kGrey, nullptr, ""},
    {"day3", "text/We", kGrey, nullptr, ""},
    {"day4", "text/Th", kGrey, nullptr, ""},
    {"day5", "text/Fr", kGrey, nullptr, ""},
    {"day6", "text/Sa", kGrey, nullptr, ""},
    {"day7", "text/Su", kGrey, nullptr, ""},
    {"selectlock", "status/changes-prevent", nullptr, nullptr, ""},
    {"selectnum", "actions/view-list-ordered", nullptr, nullptr, ""},
    {"selecteye", "actions/view-reveal", nullptr, nullptr, ""},
    {"selectwifi", "devices/network-wireless", nullptr, nullptr, ""},
    {"wifi_sign", "devices/network-wireless", nullptr, nullptr, ""},
    {"ip-3", "status/network-wired-acquiring", nullptr, nullptr, ""},
    {"locail-2-2", "actions/mark-location", nullptr, nullptr, ""},
    {"share4", "bg", "#f0554a", "#d9443a", ""},                 // the wide Share button under its white title
    {"share3", "actions/mark-location", nullptr, nullptr, ""},  // the place shown
    {"share5", "status/location-services-disabled", kGrey, nullptr, ""},  // the place hidden
    {"dev-2", "devices/camera-web", nullptr, nullptr, ""},
    {"photo_focus", "devices/camera-photo", kAccent, nullptr, ""},
    {"record_focus", "actions/media-record", kRed, nullptr, ""},
    // The record button's background while it records, under its white title of the seconds
    // recorded: a red plate (a glyph there hid the seconds).
    {"composer_cut", "bg", kRed, "#c62828", ""},
    {"captureType_B", "devices/camera-photo", nullptr, nullptr, ""},
    {"captureType_L", "actions/view-continuous", nullptr, nullptr, ""},
    {"h-n", "status/audio-volume-high", kGrey, nullptr, "normal"},
    {"h-s", "status/audio-volume-high", kAccent, nullptr, "selected"},
    {"m-n", "status/audio-volume-medium", kGrey, nullptr, "normal"},
    {"m-s", "status/audio-volume-medium", kAccent, nullptr, "selected"},
    {"l-n", "status/audio-volume-low", kGrey, nullptr, "normal"},
    {"l-s", "status/audio-volume-low", kAccent, nullptr, "selected"},
    // The sports camera's mode panel: the turn view shows the chosen function (burst, time-lapse,
    // record, self-timer, slow motion; the same glyph while it turns), a stop mark while the function
    // runs; beside it the way to the camera's pictures and videos and the capture button (the word
    // "sport" drew the same video camera on all three).
    {"sports7", "actions/view-continuous", nullptr, nullptr, ""},
    {"sports77", "actions/view-continuous", nullptr, nullptr, ""},
    {"sports5", "legacy/preferences-system-time", nullptr, nullptr, ""},
    {"sports55", "legacy/preferences-system-time", nullptr, nullptr, ""},
    {"sports6", "actions/media-record", kRed, nullptr, ""},
    {"sports66", "actions/media-record", kRed, nullptr, ""},
    {"sports4", "status/alarm", nullptr, nullptr, ""},
    {"sports44", "status/alarm", nullptr, nullptr, ""},
    {"sports3", "status/power-profile-power-saver", nullptr, nullptr, ""},
    {"sports3_stop", "actions/media-playback-stop", kRed, nullptr, ""},
    {"sports5_stop", "actions/media-playback-stop", kRed, nullptr, ""},
    {"sports6_stop", "actions/media-playback-stop", kRed, nullptr, ""},
    {"sports1", "places/folder-pictures", nullptr, nullptr, ""},
    {"sports2", "devices/camera-photo", nullptr, nullptr, ""},
    // Devices and their kinds.
    {"dev_bulb", "status/display-brightness", "#f5a623", nullptr, ""},
    {"dev_fbulb", "status/display-brightness", "#f5a623", nullptr, ""},
    {"dev_bulbsocket", "status/display-brightness", "#f5a623", nullptr, ""},
    {"dev_socket", "devices/ac-adapter", kGreen, nullptr, ""},
    {"dev_car", "devices/input-gaming", nullptr, nullptr, ""},
    {"dev_robot", "categories/applications-science", nullptr, nullptr, ""},
    {"dev_sports", "devices/camera-video", nullptr, nullptr, ""},
    {"sport_camera", "devices/camera-video", nullptr, nullptr, ""},
    {"small_feye", "devices/camera-web", nullptr, nullptr, ""},
    {"charging", "status/battery-level-50-charging", kGreen, nullptr, ""},
    {"need_charing", "status/battery-level-10", kRed, nullptr, ""},
    {"electricity", "status/battery-level-80", kGreen, nullptr, ""},
    {"storage_cell_icon", "devices/drive-harddisk", nullptr, nullptr, ""},
    // The camera settings' rows, by their number: alarm, recording, picture,
    // password, pilot light, storage, remote control, about, functions, expert.
    {"img_icon0", "status/dialog-warning", kRed, nullptr, ""},
    {"img_icon1", "actions/media-record", kRed, nullptr, ""},
    {"img_icon2", "mimetypes/image-x-generic", nullptr, nullptr, ""},
    {"img_icon3", "status/dialog-password", nullptr, nullptr, ""},
    {"img_icon4", "status/display-brightness", "#f5a623", nullptr, ""},
    {"img_icon5", "devices/drive-harddisk", nullptr, nullptr, ""},
    {"img_icon6", "devices/input-dialpad", nullptr, nullptr, ""},
    {"img_icon7", "actions/help-about", nullptr, nullptr, ""},
    {"img_icon8", "emblems/emblem-system", nullptr, nullptr, ""},
    {"img_icon9", "categories/applications-engineering", nullptr, nullptr, ""},
    // The smart control panel's back arrow (on its blue bar) and its timed row's clock.
    {"{66FE0783-FD29-4A8C-BAD2-1F7E670666E4}", "actions/go-previous", "#ffffff", nullptr, ""},
    {"444", "status/alarm", nullptr, nullptr, ""},
    // The panel's large dial of each page, drawn white over the page's colour
    // under the dial's knob: the socket's power, the night light, the USB
    // output, the remote camera.
    {"Cz", "actions/system-shutdown", "#ffffff", nullptr, ""},
    {"夜灯背景", "status/night-light", "#ffffff", nullptr, ""},
    {"USB", "devices/drive-removable-media", "#ffffff", nullptr, ""},
    {"远程拍照", "devices/camera-photo", "#ffffff", nullptr, ""},
    {"DZ", "status/display-brightness", "#ffffff", nullptr, ""},  // the bulb socket's lamp
    // The socket settings' rows: QR code, alarm, password, energy, indicator, about.
    {"二维码", "actions/view-app-grid", nullptr, nullptr, ""},
    {"报警", "status/dialog-warning", kRed, nullptr, ""},
    {"密码修改", "status/dialog-password", nullptr, nullptr, ""},
    {"电量", "status/battery-level-80", kGreen, nullptr, ""},
    {"指示灯", "status/display-brightness", "#f5a623", nullptr, ""},
    {"关于设备", "actions/help-about", nullptr, nullptr, ""},
    // The share sheet's targets, each its own glyph in its service's colour.
    {"Share_qq_icon", "emotes/face-smile-big", "#12b7f5", nullptr, ""},
    {"Share_qzone_icon", "status/starred", "#f5b800", nullptr, ""},
    {"Share_weixin_icon", "actions/chat-message-new", "#07c160", nullptr, ""},
    {"Share_weixinpengyou_icon", "legacy/system-users", "#07c160", nullptr, ""},
    {"Share_weibo_icon", "legacy/web-browser", "#e6162d", nullptr, ""},
    {"full_storage_cell_icon", "devices/drive-harddisk", kRed, nullptr, ""},
    {"system_storage_cell_icon", "devices/drive-harddisk-system", nullptr, nullptr, ""},
    // The discovery tab's tiles on its blue page, in Chinese and in English:
    // checking a product is genuine, the shop, the forum, the company's site.
    // Their pictures carry their names, and the screen has no other caption.
    {"newverfication", "status/security-high", "#ffffff", nullptr, "", "top", nullptr, "验证"},
    {"enNewVer", "status/security-high", "#ffffff", nullptr, "", "top", nullptr, "Verify"},
    {"newzvsc", "legacy/system-software-install", "#ffffff", nullptr, "", "top", nullptr, "商城"},
    {"enNewZvsc", "legacy/system-software-install", "#ffffff", nullptr, "", "top", nullptr, "Shop"},
    {"newzvmf", "categories/emoji-people", "#ffffff", nullptr, "", "top", nullptr, "论坛"},
    {"enNewZvsq", "categories/emoji-people", "#ffffff", nullptr, "", "top", nullptr, "Forum"},
    {"newzvoffilial", "legacy/web-browser", "#ffffff", nullptr, "", "top", nullptr, "官网"},
    {"enNewZvoff", "legacy/web-browser", "#ffffff", nullptr, "", "top", nullptr, "Website"},
    // Its "life" strip under the tiles: a heart, white as the tiles.
    {"life", "emblems/emblem-favorite", "#ffffff", nullptr, ""},
    {"Elife", "emblems/emblem-favorite", "#ffffff", nullptr, ""},
    // A device row's kind mark, beside its state on a light tint.
    {"socketforeground", "devices/ac-adapter", kGreen, nullptr, ""},
    {"bulbforeground", "status/display-brightness", "#f5a623", nullptr, ""},
    {"carForeground", "devices/input-gaming", nullptr, nullptr, ""},
    {"robotforeground", "categories/applications-science", nullptr, nullptr, ""},
    {"sportCameraforeground", "devices/camera-video", nullptr, nullptr, ""},
    {"unknownForeground", "status/dialog-question", kGrey, nullptr, ""},
    // Words, for the rest.
    {"*delete", "places/user-trash", kRed, nullptr, ""},
    {"*delesle", "places/user-trash", kRed, nullptr, ""},
    {"*rubb", "places/user-trash", kRed, nullptr, ""},
    {"*trash", "places/user-trash", kRed, nullptr, ""},
    {"*设备选项", "devices/camera-web", nullptr, nullptr, "", "top"},
    // The tiles of the not-connected screen: a light plate under the coloured glyph of the Wi-Fi set-up
    // or of the device's kind (a blue plate hid the blue camera and Wi-Fi glyphs).
    {"WIFIforeground", "devices/network-wireless", nullptr, nullptr, ""},
    {"*background", "bg", "#eef3fa", "#d6e0ee", ""},
    {"*_bg", "bg", "#f2f2f7", "#e5e5ea", ""},
    {"*adipone", "bg", "#4facfe", "#1c5fb8", ""},
    {"*foreground", "devices/camera-web", nullptr, nullptr, ""},
    {"*bulb", "status/display-brightness", "#f5a623", nullptr, ""},
    {"*lamp", "status/display-brightness", "#f5a623", nullptr, ""},
    {"*light", "status/display-brightness", "#f5a623", nullptr, ""},
    {"*bright", "status/display-brightness", nullptr, nullptr, ""},
    {"*raindrops", "status/weather-showers", nullptr, nullptr, ""},
    {"*scene", "status/night-light", nullptr, nullptr, ""},
    {"*socket", "devices/ac-adapter", kGreen, nullptr, ""},
    {"*record", "actions/media-record", kRed, nullptr, ""},
    {"*recode", "actions/media-record", kRed, nullptr, ""},
    {"*capture", "devices/camera-photo", nullptr, nullptr, ""},
    {"*_cap", "devices/camera-photo", nullptr, nullptr, ""},
    {"*picturecap", "devices/camera-photo", nullptr, nullptr, ""},
    {"*download", "places/folder-download", nullptr, nullptr, ""},
    {"*upload", "actions/document-send", nullptr, nullptr, ""},
    {"*share", "actions/send-to", nullptr, nullptr, ""},
    {"*clear", "actions/edit-clear", nullptr, nullptr, ""},
    {"*cancel", "actions/process-stop", nullptr, nullptr, ""},
    {"*stop", "actions/media-playback-stop", nullptr, nullptr, ""},
    {"*pause", "actions/media-playback-pause", nullptr, nullptr, ""},
    {"*play", "actions/media-playback-start", nullptr, nullptr, ""},
    {"*back", "actions/go-previous", nullptr, nullptr, ""},
    {"*search", "actions/system-search", nullptr, nullptr, ""},
    {"*setting", "emblems/emblem-system", nullptr, nullptr, ""},
    {"*set", "emblems/emblem-system", nullptr, nullptr, ""},
    {"*add", "actions/list-add", nullptr, nullptr, ""},
    {"*wifi", "devices/network-wireless", nullptr, nullptr, ""},
    {"*clock", "status/alarm", nullptr, nullptr, ""},  // before "lock", which it holds
    {"*lock", "status/changes-prevent", nullptr, nullptr, ""},
    {"*select", "ui/checkbox-checked", kAccent, nullptr, ""},
    {"*round", "ui/checkbox", kGrey, nullptr, ""},
    {"*yuan", "ui/checkbox", kGrey, nullptr, ""},
    {"*zoom", "actions/zoom-in", nullptr, nullptr, ""},
    {"*scale", "actions/view-fullscreen", nullptr, nullptr, ""},
    {"*expand", "actions/view-fullscreen", nullptr, nullptr, ""},
    {"*allscreen", "actions/view-fullscreen", nullptr, nullptr, ""},
    {"*flip", "actions/object-flip-vertical", nullptr, nullptr, ""},
    {"*alarm", "status/alarm", nullptr, nullptr, ""},
    {"date2", "legacy/preferences-system-time", "#ffffff", nullptr, ""},  // on the pictures list's red bar
    // The download screen's Change date and Download all buttons: white beside their white titles on
    // the buttons' blue (a blue glyph there hardly showed).
    {"change", "actions/view-refresh", "#ffffff", nullptr, ""},
    {"moreNormal", "actions/view-more-horizontal", "#ffffff", nullptr, ""},
    {"*date", "legacy/preferences-system-time", nullptr, nullptr, ""},
    {"*time", "legacy/preferences-system-time", nullptr, nullptr, ""},
    {"*msg", "status/mail-unread", nullptr, nullptr, ""},
    {"*people", "status/avatar-default", nullptr, nullptr, ""},
    {"*person", "status/avatar-default", nullptr, nullptr, ""},
    {"*user", "status/avatar-default", nullptr, nullptr, ""},
    {"*password", "status/dialog-password", nullptr, nullptr, ""},
    {"*update", "status/software-update-available", nullptr, nullptr, ""},
    {"*upgrade", "status/software-update-available", nullptr, nullptr, ""},
    {"*newver", "status/software-update-available", nullptr, nullptr, ""},
    {"*storage", "devices/drive-harddisk", nullptr, nullptr, ""},
    {"*cut", "actions/edit-cut", nullptr, nullptr, ""},
    {"*composer", "actions/edit-cut", nullptr, nullptr, ""},
    {"*save", "actions/document-save", nullptr, nullptr, ""},
    {"*change", "actions/view-refresh", nullptr, nullptr, ""},
    {"*refresh", "actions/view-refresh", nullptr, nullptr, ""},
    {"*left", "actions/go-previous", nullptr, nullptr, ""},
    {"*right", "actions/go-next", nullptr, nullptr, ""},
    {"*down", "actions/go-down", nullptr, nullptr, ""},
    {"*up", "actions/go-up", nullptr, nullptr, ""},
    {"*top", "actions/go-top", nullptr, nullptr, ""},
    {"*more", "actions/view-more-horizontal", nullptr, nullptr, ""},
    {"*detail", "status/dialog-information", nullptr, nullptr, ""},
    {"*tips", "status/dialog-information", nullptr, nullptr, ""},
    {"*guide", "status/dialog-information", nullptr, nullptr, ""},
    {"*swipe", "devices/input-touchpad", nullptr, nullptr, ""},
    {"*hand", "devices/input-touchpad", nullptr, nullptr, ""},
    {"*machine", "devices/phone", nullptr, nullptr, ""},
    {"*bigeye", "devices/camera-web", nullptr, nullptr, ""},
    {"*eye", "devices/camera-web", nullptr, nullptr, ""},
    {"*monitor", "devices/camera-web", nullptr, nullptr, ""},
    {"*camera", "devices/camera-video", nullptr, nullptr, ""},
    {"*sport", "devices/camera-video", nullptr, nullptr, ""},
    {"*dev", "devices/camera-web", nullptr, nullptr, ""},
    {"*kev", "devices/camera-web", nullptr, nullptr, ""},
    {"*video", "mimetypes/video-x-generic", nullptr, nullptr, ""},
    {"*vedio", "mimetypes/video-x-generic", nullptr, nullptr, ""},
    {"*album", "places/folder-pictures", nullptr, nullptr, ""},
    {"*pic", "mimetypes/image-x-generic", nullptr, nullptr, ""},
    {"*img", "mimetypes/image-x-generic", nullptr, nullptr, ""},
    {"*image", "mimetypes/image-x-generic", nullptr, nullptr, ""},
    {"*photo", "mimetypes/image-x-generic", nullptr, nullptr, ""},
    {"*life", "emblems/emblem-favorite", nullptr, nullptr, ""},
    {"*rambo", "emotes/face-cool", nullptr, nullptr, ""},
    {"*climber", "categories/emoji-activities", nullptr, nullptr, ""},
    {"*remote", "devices/input-dialpad", nullptr, nullptr, ""},
    {"*car", "devices/input-gaming", nullptr, nullptr, ""},
    {"*robot", "categories/applications-science", nullptr, nullptr, ""},
    {"*new", "status/software-update-available", kRed, nullptr, ""},
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

IconState StateNamed(const char* s, IconState fallback) {
    const std::string n = s ? s : "";
    if (n == "normal") return IconState::Normal;
    if (n == "selected") return IconState::Selected;
    return fallback;
}

// The colour of a glyph: an entry's own colour stands for its normal state;
// a suffix state other than normal takes the state's colour.
std::string StateColor(const char* own, IconState state) {
    switch (state) {
        case IconState::Selected:
            return kAccent;
        case IconState::Pressed:
            return kPressed;
        case IconState::Disabled:
            return kDisabled;
        case IconState::Normal:
            break;
    }
    return own && *own ? own : kPlain;
}

// A regular file of at most 256 KB.
std::optional<std::string> ReadSmallFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (256 << 10)) {
        std::string s(static_cast<size_t>(st.st_size), '\0');
        size_t got = 0;
        while (got < s.size()) {
            ssize_t n = ::read(fd, s.data() + got, s.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == s.size()) out = std::move(s);
    }
    ::close(fd);
    return out;
}

std::string Base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                           static_cast<unsigned char>(in[i + 1]) << 8 | static_cast<unsigned char>(in[i + 2]);
        out += k[v >> 18];
        out += k[v >> 12 & 63];
        out += k[v >> 6 & 63];
        out += k[v & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += k[v >> 18];
        out += k[v >> 12 & 63];
        out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// "#rrggbb" or "#rrggbbaa" as an SVG colour and opacity.
std::string Paint(const std::string& hex, const char* colorAttr, const char* opacityAttr) {
    std::string rgb = hex.substr(0, 7);
    std::string out = std::string(colorAttr) + "=\"" + rgb + "\"";
    if (hex.size() == 9) {
        const int a = std::stoi(hex.substr(7, 2), nullptr, 16);
        out += std::string(" ") + opacityAttr + "=\"" + std::to_string(a / 255.0).substr(0, 5) + "\"";
    }
    return out;
}

// A small rounded square with a dot: a picture the table does not know.
constexpr const char* kNeutralSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<rect x=\"2.5\" y=\"2.5\" width=\"11\" height=\"11\" rx=\"3\" fill=\"none\" stroke=\"#8e8e93\" "
    "stroke-width=\"1.2\"/><circle cx=\"8\" cy=\"8\" r=\"1.6\" fill=\"#8e8e93\"/></svg>";

}  // namespace

const char* IconThemeDir() {
    return "/usr/share/icons/Adwaita/scalable";
}

std::string IconBaseName(const std::string& pictureName, IconState* state) {
    std::string n = pictureName.substr(
        pictureName.find_last_of('/') == std::string::npos ? 0 : pictureName.find_last_of('/') + 1);
    for (const char* ext : {".png", ".jpg", ".jpeg", ".PNG", ".JPG"})
        if (EndsWith(n, ext)) {
            n.resize(n.size() - std::string(ext).size());
            break;
        }
    for (const char* scale : {"@2x", "@3x"})
        if (EndsWith(n, scale)) n.resize(n.size() - 3);
    // A copy's number: "name(1)".
    if (n.size() > 3 && n.back() == ')') {
        const size_t open = n.rfind('(');
        if (open != std::string::npos && open > 0 && open + 2 < n.size() &&
            n.find_first_not_of("0123456789", open + 1) == n.size() - 1 && n.compare(0, 9, "未标题") != 0)
            n.resize(open);
    }
    static const std::pair<const char*, IconState> kSuffixes[] = {
        {"_normal", IconState::Normal},     {"_nor", IconState::Normal},
        {"_selected", IconState::Selected}, {"_highlighted", IconState::Pressed},
        {"_pressed", IconState::Pressed},   {"_press", IconState::Pressed},
        {"_pre", IconState::Pressed},       {"_disabled", IconState::Disabled},
        {"_disable", IconState::Disabled},  {"_grey", IconState::Disabled},
        {"_h", IconState::Pressed},         {"nomal", IconState::Normal},
        {"sle", IconState::Selected},       {"Sle", IconState::Selected},
    };
    IconState st = IconState::Normal;
    for (const auto& [suffix, s] : kSuffixes)
        if (EndsWith(n, suffix)) {
            n.resize(n.size() - std::string(suffix).size());
            st = s;
            break;
        }
    if (state) *state = st;
    return n;
}

IconChoice ResolveIcon(const std::string& pictureName) {
    IconChoice c;
    const std::string base = IconBaseName(pictureName, &c.state);
    const std::string lower = Lower(base);
    // A state picture that shows another thing than the normal one (the play button while the
    // video plays is its pause button) has an entry of its whole name, found first.
    std::string whole = pictureName.substr(pictureName.find_last_of('/') + 1);
    whole = whole.substr(0, whole.find_last_of('.'));
    const Entry* hit = nullptr;
    for (const std::string& name : {whole, base})
        for (const Entry& e : kTable)
            if (!hit && e.name[0] != '*' && name == e.name) hit = &e;
    if (!hit)
        for (const Entry& e : kTable)
            if (e.name[0] == '*' && lower.find(e.name + 1) != std::string::npos) {
                hit = &e;
                break;
            }
    if (!hit) {
        c.color = kGrey;
        return c;
    }
    c.known = true;
    const std::string place = hit->place;
    c.place = place == "end"     ? IconPlace::End
              : place == "top"   ? IconPlace::Top
              : place == "inset" ? IconPlace::Inset
                                 : IconPlace::Centre;
    c.state = StateNamed(hit->state, c.state);
    if (std::string(hit->icon) == "bg") {
        c.top = hit->color;
        c.bottom = hit->bottom ? hit->bottom : hit->color;
        return c;
    }
    c.icon = hit->icon;
    if (hit->bottom) c.bottom = hit->bottom;  // the plate under the glyph
    if (hit->caption) c.caption = hit->caption;
    // A forced state (tab pictures) keeps the entry's own colour.
    const bool lit = c.state == IconState::Selected || c.state == IconState::Pressed;
    c.color = hit->state && *hit->state ? hit->color
              : lit && hit->lit         ? hit->lit
                                        : StateColor(hit->color, c.state);
    return c;
}

std::optional<std::string> IconSvg(const std::string& pictureName, const std::string& themeDir) {
    const IconChoice c = ResolveIcon(pictureName);
    if (!c.known) return std::string(kNeutralSvg);
    if (c.icon.empty()) {
        // No size of its own: it fills whatever view draws it.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\"><linearGradient "
               "id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" " +
               Paint(c.top, "stop-color", "stop-opacity") + "/><stop offset=\"1\" " +
               Paint(c.bottom, "stop-color", "stop-opacity") +
               "/></linearGradient><rect width=\"100%\" height=\"100%\" fill=\"url(#g)\"/></svg>";
    }
    if (c.icon.rfind("text/", 0) == 0) {
        // A word in a rounded square: outlined in the colour, or filled
        // with the word in white when chosen or pressed.
        const bool filled = c.state == IconState::Selected || c.state == IconState::Pressed;
        const std::string word = c.icon.substr(5);  // the table's own letters: nothing to escape
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
               "<rect x=\"1\" y=\"1\" width=\"14\" height=\"14\" rx=\"3\" " +
               (filled ? Paint(c.color, "fill", "fill-opacity")
                       : "fill=\"none\" stroke-width=\"1.2\" " + Paint(c.color, "stroke", "stroke-opacity")) +
               "/><text x=\"8\" y=\"11.2\" text-anchor=\"middle\" font-size=\"8\" font-weight=\"bold\" "
               "font-family=\"DejaVu Sans Condensed, DejaVu Sans, sans-serif\" " +
               (filled ? std::string("fill=\"#ffffff\"") : Paint(c.color, "fill", "fill-opacity")) + ">" +
               word + "</text></svg>";
    }
    auto file = ReadSmallFile(themeDir + "/" + c.icon + "-symbolic.svg");
    if (!file) return std::nullopt;
    // The theme's glyph as the mask of a flood of the colour: every shape of
    // the symbolic icon takes the colour, whatever colours the file uses. A
    // light glyph lies on a faint dark edge, so that it shows on a light bar
    // as on a dark one.
    const std::string glyph = "href=\"data:image/svg+xml;base64," + Base64(*file) + "\"/>";
    const int r = std::stoi(c.color.substr(1, 2), nullptr, 16),
              g = std::stoi(c.color.substr(3, 2), nullptr, 16),
              b = std::stoi(c.color.substr(5, 2), nullptr, 16);
    const bool lightGlyph = 299 * r + 587 * g + 114 * b > 200 * 1000;
    // A glyph at the end or at the top: no size of its own, the glyph at
    // half the view's height against its trailing edge, or in the upper part
    // of a tile with room under it for the tile's caption.
    std::string svg;
    // A glyph on a plate: the plate fills the view, the glyph centred on it with a margin.
    const bool plate = !c.bottom.empty();
    if (plate)
        svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\"><rect width=\"100%\" "
            "height=\"100%\" " +
            Paint(c.bottom, "fill", "fill-opacity") +
            "/><svg width=\"100%\" height=\"100%\" viewBox=\"-5 -5 26 26\" preserveAspectRatio=\"xMidYMid "
            "meet\">";
    else if (c.place == IconPlace::Centre)
        svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"-0.5 -0.5 17 "
            "17\">";
    else if (c.place == IconPlace::Inset)
        svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"-5 -5 26 26\">";
    else
        svg = std::string(
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\"><svg "
                  "width=\"100%\" height=\"100%\" ") +
              (c.place == IconPlace::End ? "viewBox=\"-0.5 -8 17 32\" preserveAspectRatio=\"xMaxYMid meet\">"
                                         : "viewBox=\"-4 -3 24 30\" preserveAspectRatio=\"xMidYMin meet\">");
    svg += "<filter id=\"c\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feFlood " +
           Paint(c.color, "flood-color", "flood-opacity") +
           "/><feComposite in2=\"SourceAlpha\" operator=\"in\"/></filter>";
    if (lightGlyph)
        svg +=
            "<filter id=\"e\" x=\"-0.1\" y=\"-0.1\" width=\"1.2\" height=\"1.2\"><feFlood "
            "flood-color=\"#000000\" flood-opacity=\"0.45\"/><feComposite in2=\"SourceAlpha\" "
            "operator=\"in\"/><feGaussianBlur stdDeviation=\"0.35\"/></filter><image width=\"16\" "
            "height=\"16\" filter=\"url(#e)\" " +
            glyph;
    svg += "<image width=\"16\" height=\"16\" filter=\"url(#c)\" " + glyph;
    if (c.place == IconPlace::Top && !c.caption.empty())
        svg +=
            "<text x=\"8\" y=\"25.5\" text-anchor=\"middle\" font-size=\"5.5\" font-weight=\"bold\" "
            "font-family=\"DejaVu Sans Condensed, DejaVu Sans, WenQuanYi Micro Hei, sans-serif\" " +
            Paint(c.color, "fill", "fill-opacity") + ">" + c.caption + "</text>";  // the table's own words
    svg += "</svg>";
    if (plate || c.place == IconPlace::End || c.place == IconPlace::Top) svg += "</svg>";
    return svg;
}

std::vector<std::string> IconTableIcons() {
    std::vector<std::string> out;
    for (const Entry& e : kTable)
        if (std::string(e.icon) != "bg" && std::string(e.icon).rfind("text/", 0) != 0) out.push_back(e.icon);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace platform
