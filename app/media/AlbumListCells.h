// The other rows of the media lists: the three-picture row of a cloud
// album's photos, and the video and photo rows that no screen places yet.
// They lay themselves out from the screen width when they are made.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/TableView.h"
#include "platform/Views.h"

// Posted (object: the tapped picture's tag as decimal text) when a picture
// of a cloud photo row is tapped.
constexpr const char* kClickOnePicture = "clickonepicture";

class showPhotoCell : public platform::TableViewCell {
public:
    explicit showPhotoCell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "showPhotoCell"; }
    // The pictures from the left, 0 to 2.
    platform::ImageView& Picture(int i) { return *PictureAt(i); }
    const platform::ImageView& Picture(int i) const { return *PictureAt(i); }
    // Posts kClickOnePicture for the picture |view|.
    void photoTapped(platform::View& view);

private:
    const std::shared_ptr<platform::ImageView>& PictureAt(int i) const {
        return i == 0 ? oneimage : i == 1 ? twoimage : threeimage;
    }
    std::shared_ptr<platform::ImageView> oneimage, twoimage, threeimage;
};

class Video_Btn : public platform::Button {
public:
    explicit Video_Btn(platform::Rect frame) : Button(frame) {}
    bool IfSelected() const { return ifSelected; }
    void SetIfSelected(bool s) { ifSelected = s; }

private:
    bool ifSelected = false;
};

class Video_Cell : public platform::TableViewCell {
public:
    explicit Video_Cell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "Video_Cell"; }
    bool IfSelected() const { return if_Selected; }
    void SetIfSelected(bool s) { if_Selected = s; }

private:
    std::shared_ptr<Video_Btn> v_select;
    bool if_Selected = false;
    std::shared_ptr<platform::Button> btn;
    std::shared_ptr<platform::ImageView> imgV;
};

class PhotoTableViewCell : public platform::TableViewCell {
public:
    explicit PhotoTableViewCell(const std::string& reuseIdentifier);
    const char* Kind() const override { return "PhotoTableViewCell"; }
    bool IsSelect() const { return isselect; }
    void SetIsSelect(bool s) { isselect = s; }

private:
    bool isselect = false;
    std::shared_ptr<platform::ImageView> image;
    std::shared_ptr<platform::Label> title;
    std::shared_ptr<platform::ImageView> Scimage;
};
