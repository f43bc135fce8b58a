// The "Position" window: the XY plane from above with a labelled grid, the tool, the path of
// the current run and, quieter, the previous run of the same program; Z and U as bars. The
// wheel zooms, a drag pans, "Fit" shows the whole path again; the picture is saved as PNG or
// SVG. It is not modal and stays usable while the screens run their modal loops. It only
// draws what a Tracker holds: it never talks to the controller.
//
// The application talks to this header; Qt stays inside position/window.cpp.
#pragma once

#include <memory>
#include <string>

#include "position/trail.h"

class QWidget;
class QPainter;

namespace position {

inline constexpr const char* kWindowTitle = "Position";

// Paints the picture of `tracker` as seen through `view` on a width x height area.
void PaintPicture(QPainter& painter, const Tracker& tracker, const View& view, int width,
                  int height);
// The width the plane takes of a picture `width` wide (the bars have the rest).
int PlaneWidth(int width);
// Saves the picture in a file, PNG or SVG by the name's ending (".svg"; anything else is
// PNG); false when it cannot be written.
bool SavePicture(const Tracker& tracker, const View& view, int width, int height,
                 const std::string& path);

class PositionWindow {
public:
    explicit PositionWindow(const Tracker& tracker);
    ~PositionWindow();
    PositionWindow(const PositionWindow&) = delete;
    PositionWindow& operator=(const PositionWindow&) = delete;

    // Shows the window beside the window in front (the open screen), or raises it.
    void Show();
    void Close();
    bool IsVisible() const;
    // The view shows the whole path again, and follows it until the operator zooms or pans.
    void Fit();
    View CurrentView() const;
    // The plane's size in pixels.
    int PlaneWidthPixels() const;
    int PlaneHeightPixels() const;

    // Test access to the real window.
    QWidget* Widget() const;
    QWidget* FitButton() const;
    QWidget* Plane() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace position
