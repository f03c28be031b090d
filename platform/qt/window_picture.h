// Pictures of the drawn windows, for the screenshot tools: the loop and the bindings are
// settled first, so that a picture shows what a person would see.
#pragma once

#include <string>

#include "platform/vcl/vcl.h"

class QWidget;

namespace qtb {

// Runs a few passes of our loop, the dirty-widget refresh and Qt's own events.
void SettleWindows();

// Settles, then saves the window drawn for `form` as a PNG at `path`, and prints one line
// saying whether it was written. False when the form has no window or the save failed.
bool SaveWindowPicture(const vcl::TForm* form, const std::string& path);

// As SaveWindowPicture, with the pop-up menus that are open drawn over the window where they
// stand on the screen (a menu is a window of its own, which a picture of the form leaves out).
bool SaveWindowPictureWithMenus(const vcl::TForm* form, const std::string& path);
// Saves a picture of a window the toolkit made by itself (a dialog of its own), as above.
bool SaveWidgetPicture(QWidget* window, const std::string& path);
// Closes every open pop-up menu.
void CloseMenus();

}  // namespace qtb
