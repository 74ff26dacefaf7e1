// IntelligentControlProbe: a read-only look at the smart accessory control
// screen for tests: what it has read from the accessory, its countdowns,
// task lists, pictures, live picture and strip, and its views for reading.
// Tests act on the screen through its views (found in the view tree), the
// device and the SDK's answers; this only reads. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/smart/IntelligentControlVC.h"
#include "app/smart/SmartWidgets.h"
#include "app/smart/TBCircularSlider.h"

class IntelligentControlProbe {
public:
    using Mode = IntelligentControlVC::Mode;
    explicit IntelligentControlProbe(const IntelligentControlVC& screen) : s_(screen) {}

    // ---- what the opener handed over and the accessory answered ----
    const std::string& Serial() const { return s_.devID; }
    // The opener's hand-over: the accessory's state, name and kind.
    const platform::PValue& Socket() const { return s_.mySocketD; }
    const std::string& Name() const { return s_.name; }
    int Kind() const { return s_.dectype; }
    // The live picture is to be started again by hand (a screen it
    // presented went).
    bool NeedsReplay() const { return s_.needPlay; }
    // The accessory's clock is still to be set.
    bool NeedsClock() const { return s_.ifNeedSetTime; }
    // The accessory's authority: -1 unread, else 0 or 1 (capture allowed).
    int Captured() const { return s_.authority_->Captured(); }
    int Ability() const { return s_.authority_->Ability(); }

    // ---- outputs (1 mains switch, 2 night light, 3 USB power) ----
    // The output as the screen shows it (1 on, 0 off).
    int64_t ShownOn(int n) const { return Out(n).on; }
    // A countdown write may go (none is waiting for its answer).
    bool DialFree(int n) const { return Out(n).writeFree; }
    // The one-second countdown timer runs.
    bool CountdownRunning(int n) const { return Out(n).timer != nullptr; }
    // The last countdown read's reply; the last task list read's reply and
    // its rows.
    const platform::PValue& DelayReply(int n) const { return Out(n).delayReply; }
    const platform::PValue& TaskReply(int n) const { return s_.tasks_->Reply(n); }
    int TaskRows(int n) const { return s_.tasks_->Rows(n); }
    // The row a long press chose for deletion.
    int64_t ChosenTask(int n) const { return s_.tasks_->Chosen(n); }
    // The ring pictures of the outputs switched off and on.
    const std::vector<std::string>& RingsOff() const { return s_.panel_->RingsOff(); }
    const std::vector<std::string>& RingsOn() const { return s_.panel_->RingsOn(); }

    // ---- the remote photo page ----
    // This visit's pictures, the last capture's file.
    const std::vector<std::string>& VisitPictures() const { return Pictures().VisitPictures(); }
    const std::string& LastCapture() const { return Pictures().LastCapture(); }

    // ---- the camera page ----
    int PlayerHandle() const { return Camera().Handle(); }
    bool PlayOpen() const { return Camera().PlayOpen(); }
    bool Recording() const { return Camera().Recording(); }
    const std::string& RecordPath() const { return Camera().RecordPath(); }
    // The recording counter: its seconds, whether it ticks, its label.
    int CounterSeconds() const { return Camera().Counter().Seconds(); }
    bool CounterRunning() const { return Camera().Counter().Running(); }
    const platform::Label* Counter() const { return Camera().Counter().Label().get(); }
    // The strip's pictures and their choice flags ("1" chosen).
    const std::vector<std::string>& Strip() const { return Camera().Strip().Paths(); }
    const std::vector<std::string>& StripChoice() const { return Camera().Strip().Flags(); }

    // ---- views, for reading ----
    const platform::ScrollView* Pager() const { return s_.panel_->Pager().get(); }
    const TBCircularSlider* Dial(int n) const {
        return n == 1   ? s_.panel_->V().Switchslider.get()
               : n == 2 ? static_cast<const TBCircularSlider*>(s_.panel_->V().YDslider.get())
                        : s_.panel_->V().USBslider.get();
    }
    const platform::Label* CountdownLabel(int n) const {
        return s_.outputs_->PanelView(SmartOutputs::KindOf(n).label).get();
    }
    const platform::Button* ModeButton(int n, Mode m) const { return s_.outputs_->ModeButton(n, m).get(); }
    const platform::ImageView* Ring(int n) const {
        return s_.outputs_->PanelView(SmartOutputs::KindOf(n).ring).get();
    }
    const platform::TableView* TaskTable(int n) const { return s_.tasks_->Table(n); }
    // A page-jump button by its tag: socket 1-7, bulb socket 1-2.
    const platform::Button* Jump(int tag) const {
        if (s_.dectype == 3)
            return tag == 1   ? s_.panel_->V()._BolOneSc.get()
                   : tag == 2 ? s_.panel_->V()._BolTwoSc.get()
                              : nullptr;
        const std::shared_ptr<platform::Button>* b[] = {
            &s_.panel_->V().OneSc,  &s_.panel_->V().TwoSc, &s_.panel_->V().ThreeSc, &s_.panel_->V().FourSc,
            &s_.panel_->V().FiveSc, &s_.panel_->V().SixSc, &s_.panel_->V().SevenSc};
        return tag >= 1 && tag <= 7 ? b[tag - 1]->get() : nullptr;
    }
    // The camera page's arrow and name beside its jump.
    const platform::ImageView* CameraArrow() const { return s_.panel_->V().rightImage.get(); }
    const platform::Label* CameraName() const { return s_.panel_->V().videoLabel.get(); }
    // The last back and settings hit areas laid over the pages.
    const platform::Button* BackArea() const { return s_.panel_->BackArea().get(); }
    const platform::Button* SettingsArea() const { return s_.panel_->SettingsArea().get(); }
    const platform::Button* PhotoButton() const { return s_.panel_->V().photo.get(); }
    // The capture prompt, once shown.
    const MZ_PRPB_AlertView* CapturePrompt() const { return PictureViews().prompt.get(); }
    // The capture's full-screen picture view, its picture and its tool bar
    // with "Save" and "Cancel".
    const platform::ScrollView* PictureShow() const { return PictureViews().show.get(); }
    const platform::ImageView* Picture() const { return PictureViews().picture.get(); }
    const platform::View* PictureTools() const { return PictureViews().tools.get(); }
    const platform::Button* PictureSave() const { return PictureViews().save.get(); }
    const platform::Button* PictureCancel() const { return PictureViews().cancel.get(); }
    const platform::ScrollView* Thumbnails() const { return PictureViews().thumbnails.get(); }
    const platform::View* CameraPage() const { return CameraViews().page.get(); }
    const SHMZNavigationBar* CameraBar() const { return CameraViews().nav.get(); }
    const DisplayView* Video() const { return CameraViews().display.get(); }
    const platform::ImageView* VideoHolder() const { return CameraViews().holder.get(); }
    const platform::Button* PlayButton() const { return CameraViews().play.get(); }
    const platform::Button* RecordButton() const { return CameraViews().record.get(); }
    const platform::Button* SnapButton() const { return CameraViews().snap.get(); }
    const platform::Button* ExpandButton() const { return CameraViews().expand.get(); }
    const platform::Button* ScaleButton() const { return CameraViews().scale.get(); }
    const platform::View* FullScreenBar() const { return CameraViews().fullBar.get(); }
    const platform::View* StripView() const { return Camera().Strip().GetView().get(); }
    const platform::Button* DeleteButton() const { return CameraViews().remove.get(); }
    const platform::Button* CancelButton() const { return CameraViews().cancel.get(); }
    const platform::Button* SelectAllButton() const { return CameraViews().chooseAll.get(); }
    const platform::Button* UploadButton() const { return CameraViews().upload.get(); }

private:
    const SmartPicturesPage& Pictures() const { return *s_.pictures_; }
    const SmartPicturesPage::Views& PictureViews() const { return s_.pictures_->GetViews(); }
    const SmartCameraPage& Camera() const { return *s_.camera_; }
    const SmartCameraPage::Views& CameraViews() const { return s_.camera_->GetViews(); }
    const SmartOutputs::State& Out(int n) const { return std::as_const(*s_.outputs_).S(n); }
    const IntelligentControlVC& s_;
};

// Read-only looks at the widgets for tests.
class SmartWidgetsProbe {
public:
    static const platform::Button& LeftButton(const SHMZNavigationBar& b) { return *b.btnLeft; }
    static const platform::Button& RightButton(const SHMZNavigationBar& b) { return *b.btnRight; }
    static const platform::ImageView& Picture(const SocketControlCell& c) { return *c.socketView; }
    static const platform::Button& CheckBox(const SocketControlCell& c) { return *c.forgroundButton; }
};

// A read-only look at a countdown dial for tests; tests move it by dragging.
class DialProbe {
public:
    static int Turns(const TBCircularSlider& d) { return d.turnsNumber; }
    // The touch area's size: 40 while a finger holds the handle, else 30.
    static int HandleSize(const TBCircularSlider& d) { return d.handle; }
    static platform::Point HandleCentre(const TBCircularSlider& d) { return d.handleView->Center(); }
    static bool TouchBegun(const TBCircularSlider& d) { return d.touchBegin; }
    static bool SwipeLimit(const TBCircularSlider& d) { return d.swipeLimit; }
    static platform::Point LastPoint(const TBCircularSlider& d) { return d.lastPoint; }
    static const std::string& Text(const TBCircularSlider& d) { return d.textField->Text(); }
    static platform::Rect Dot(const TBCircularSlider& d) { return d.dotRect; }
    static bool FirstDrawingPending(const TBCircularSlider& d) { return d.First; }
    static int Radius(const TBCircularSlider& d) { return d.radius; }
};
