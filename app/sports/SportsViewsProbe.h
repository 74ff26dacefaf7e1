// Read-only looks at the sports camera screen's small views for tests: each
// probe reads what its view keeps (the gauge's levels, the wheels' options,
// the mode panel's scene) and hands out its subviews for reading only;
// tests act on a view through its subviews, found again under the view, or
// through the owner's calls. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/sports/SportsViews.h"

class ElectricityProbe {
public:
    explicit ElectricityProbe(const ElectricityView& gauge) : g_(gauge) {}

    // The last level code taken (0-7).
    int Level() const { return g_.curElectricity; }
    // Fifths the charging fill rests on, and those it shows now.
    int ChargeRest() const { return g_.currentnum; }
    int ChargeShown() const { return g_.current; }
    // The charging fill climbs (its timer runs).
    bool Climbing() const { return g_._time != nullptr; }
    const platform::View& Fill() const { return *g_.electricityView; }
    const platform::ImageView& Picture() const { return *g_.electricityImage; }

private:
    const ElectricityView& g_;
};

class DevFunctionProbe {
public:
    explicit DevFunctionProbe(const DevFunctionView& sheet) : s_(sheet) {}

    // The shade over the screen (a tap cancels) and the sheet below it.
    const platform::View& Shade() const { return *s_.videopicview; }
    const platform::View& Sheet() const { return *s_.downview; }
    const platform::Button& PictureButton() const { return *s_.picButton; }
    const platform::Button& VideoButton() const { return *s_.videoButton; }
    const platform::Button& CancelButton() const { return *s_.cancelButton; }

private:
    const DevFunctionView& s_;
};

class SportsWheelsProbe {
public:
    explicit SportsWheelsProbe(const SportsWheels& wheels) : w_(wheels) {}

    // The values of option wheel n's choices (1-5), as sent to the camera.
    const std::vector<std::string>& Values(int n) const { return w_.values[static_cast<size_t>(n - 1)]; }

private:
    const SportsWheels& w_;
};

class ModePanelProbe {
public:
    explicit ModePanelProbe(const SportsCameraFunctionView& panel) : p_(panel) {}

    // -1 until set, 0 the driving scene, 1 the wheels.
    int SceneType() const { return p_.sceneType; }
    const My3DRoateView& TurnView() const { return *p_.my3D; }
    const platform::Button& OtherButton() const { return *p_.otherBtn; }
    const platform::Button& CaptureButton() const { return *p_.capture; }
    const platform::Button& RecordButton() const { return *p_.recordBtn; }
    // The clear overlay over the panel while a function runs.
    const platform::View& Overlay() const { return *p_.clearView; }

private:
    const SportsCameraFunctionView& p_;
};

class DrivingSceneProbe {
public:
    explicit DrivingSceneProbe(const SportDrivingSceneView& panel) : p_(panel) {}

    const platform::Button& OtherButton() const { return *p_.otherBtn; }
    const platform::Button& CaptureButton() const { return *p_.capture; }
    const platform::Button& RecordButton() const { return *p_.recordBtn; }
    const platform::View& Overlay() const { return *p_.clearView; }

private:
    const SportDrivingSceneView& p_;
};
