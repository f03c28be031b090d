// The main window's commands that switch reporting on and off and bring up the report window
// and the logs.
#pragma once

#include <functional>
#include <string>

#include "platform/shell/process.h"

// Modifier flags and the mouse button as the key-up and mouse-up handlers take them.
inline constexpr unsigned kShiftDown = 1u, kAltDown = 2u, kCtrlDown = 4u;
inline constexpr int kLeftButton = 0, kRightButton = 1, kMiddleButton = 2;

// The toggle button's captions; the caption is the toggle's state.
inline constexpr const char* kDisplayReportsCaption = "Display &Reports";
inline constexpr const char* kHideReportsCaption = "Hide &Reports";

// Opens a file for the user to read. Always a viewer with the file as its argument: the file is
// never run, whatever its name or permission bits say. Replaceable (tests record the calls);
// an empty function restores the host's viewer.
using FileViewer = std::function<hostshell::ViewerResult(const std::string& path)>;
void SetFileViewer(FileViewer viewer);
hostshell::ViewerResult ViewFile(const std::string& path);

// The full path that View opens for a log name field: a bare name in the program folder with
// the ".Log" extension, as the log writer names its files.
std::string LogPathForView(const std::string& fieldText, const std::string& fallback);
