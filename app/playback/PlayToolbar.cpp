/*
 * Builds the player's button bar and the two layouts of a video row. A press goes from button to
 * delegate as a tag and leaves the bar's look alone; the owner answers with setUpdate, which
 * changes the look. While a clip records, a repeating timer drives recordTime, which writes the
 * running count on the record button.
 */
#include "app/playback/PlayToolbar.h"

#include <cstdio>

#include "app/shell/common/GUI.h"
#include "app/shell/common/ShowError.h"
#include "platform/Application.h"

using namespace platform;

// ---- toolbar ----

PlayToolbar::PlayToolbar(Rect frame) : View(frame) {
    timecutRecord = 0;
    const double W = frame.width, H = frame.height;
    ImgV = std::make_shared<ImageView>(Rect{0, 0, W, H});
    ImgV->SetBackgroundColor(Color{0, 0, 0, 0.4});
    AddSubview(ImgV);
    // Five buttons leave six equal gaps: a width of 370 gives 30, so the first two buttons start
    // at 30 and 98.
    const double g = (W - 5 * kButtonSize) / 6;
    const double y = (H - kButtonSize) / 2;
    // The order sets the tags 1 to 5, which the delegate receives and setUpdate uses as function
    // numbers.
    std::shared_ptr<Button>* buttons[] = {&voice, &capture, &pouseBtn, &record, &clearBtn};
    for (int i = 0; i < 5; i++) {
        auto b = std::make_shared<Button>(Rect{(i + 1) * g + i * kButtonSize, y, kButtonSize, kButtonSize});
        b->SetTag(i + 1);
        b->AddAction(kTouchUpInside, [this](Control& c) { toolBtnclick(c); });
        AddSubview(b);
        *buttons[i] = b;
    }
    // The starting look equals setUpdate with result 0 for sound, pause and recording, and 1 for
    // definition.
    voice->SetImage("new_audio_disable_normal.png");
    capture->SetImage("new_monitor_cap_normal.png");
    pouseBtn->SetBackgroundImage("new_pouse.png");
    record->SetBackgroundImage("new_record_normal.png");
    record->SetTitleColor(Color::White());
    record->SetTitleFont(Font::System(16));
    clearBtn->SetBackgroundImage("clear_normal.png");
    clearBtn->SetTitle(GUI::GUI_TS("SD"));
    clearBtn->SetTitleFont(Font::System(12));
    clearBtn->SetTitleColor(Color::RGB(248, 81, 84));
}

PlayToolbar::~PlayToolbar() {
    if (time) time->Invalidate();
}

void PlayToolbar::toolBtnclick(Control& button) {
    // Without a living delegate the press is dropped.
    if (auto d = delegate.lock()) d->toolbarFunctionSelected(button.Tag());
}

void PlayToolbar::stopTimer() {
    if (time) time->Invalidate();
    time.reset();
}

void PlayToolbar::setUpdate(int function, int result) {
    switch (function) {
        case 1:
            voice->SetImage(result == 1 ? "new_audio_selected.png" : "new_audio_disable_normal.png");
            break;
        case 3:
            pouseBtn->SetBackgroundImage(result == 1 ? "new_play.png" : "new_pouse.png");
            break;
        case 4:
            if (result == 1) {
                // A second start keeps one timer.
                stopTimer();
                // The toolbar has to be held by a shared_ptr: otherwise this pointer is empty and
                // the ticks do nothing.
                std::weak_ptr<View> weak = weak_from_this();
                time = Timer::Schedule(1000, true, [this, weak](Timer&) {
                    if (weak.lock()) recordTime();
                });
                // Ticks once straight away, so the count shows without a second's wait. A repeated
                // start goes on from the count reached, since only the stop branch sets it to 0.
                time->Fire();
                record->SetBackgroundImage("composer_cut.png");
            } else {
                stopTimer();
                record->SetBackgroundImage("new_record_normal.png");
                record->SetTitle("");  // the empty text translates to itself
                timecutRecord = 0;
            }
            break;
        case 5:
            clearBtn->SetTitle(GUI::GUI_TS(result == 0 ? "HD" : result == 1 ? "SD" : "Fluent"));
            break;
        default:
            break;
    }
}

// Counts after showing, so a recording begins at 0'. From 200 on the smaller font is used.
void PlayToolbar::recordTime() {
    char b[16];
    snprintf(b, sizeof b, "%d'", timecutRecord);
    record->SetTitle(DealInternet::setLocalizedString(std::string(b)));
    record->SetTitleFont(Font::System(timecutRecord < 200 ? 16 : 12));
    timecutRecord++;
}

// ---- video row ----

VideoTableViewCell::VideoTableViewCell(const std::string& reuseIdentifier) : TableViewCell(reuseIdentifier) {
    const double W = kScreenWidth, k = W / 320;
    image = std::make_shared<ImageView>(Rect{W - 170 * k - 10, 10 * k, 170 * k, 140 * k});
    // The title ends where the picture begins, at W - 170 * k - 10.
    title = std::make_shared<Label>(Rect{W - 170 * k - 100, 10, 90, 80});
    title->SetNumberOfLines(3);
    const double lineHeight = W * 180 / 320;
    auto line = std::make_shared<View>(Rect{40, 0, 2, lineHeight});
    line->SetBackgroundColor(Color::Gray(0.8));
    // Centred on the line's height and added after it, so it covers the line.
    Scimage = std::make_shared<ImageView>(Rect{25, lineHeight / 2 - 15, 30, 30}, "video_child_item.png");
    ContentView()->AddSubview(line);
    ContentView()->AddSubview(Scimage);
    ContentView()->AddSubview(title);
    ContentView()->AddSubview(image);
}

// Positions are fixed rather than scaled, and Scimage stays null.
VideoTableViewCell::VideoTableViewCell(Plain, Rect frame) : TableViewCell("") {
    SetFrame(frame);
    image = std::make_shared<ImageView>(Rect{10, 0, 100, 90});
    title = std::make_shared<Label>(Rect{120, 10, 220, 80});
    title->SetNumberOfLines(3);
    ContentView()->AddSubview(title);
    ContentView()->AddSubview(image);
}

std::shared_ptr<VideoTableViewCell> VideoTableViewCell::initWithFrame(Rect frame) {
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<VideoTableViewCell>(new VideoTableViewCell(Plain{}, frame));
}
