// Key codes the main window's key handlers take (the library's virtual-key numbers), and the
// pages of the two tab strips.
#pragma once

#include "platform/vcl/vcl.h"

inline constexpr unsigned short kKeyEnter = 13, kKeyEscape = 27, kKeyDelete = 46, kKeyTab = 9;
inline constexpr unsigned short kKeyShift = 16, kKeyControl = 17, kKeyAlt = 18;
inline constexpr unsigned short kKeyPageUp = 33, kKeyPageDown = 34, kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37,
                                kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;
inline constexpr unsigned short kKeyF1 = 0x70;  // F1 to F12 follow in order

// The help context of each main page and option page, by tab index.
inline constexpr int kMainPageHelp[] = {4, 5, 6};
inline constexpr int kOptionPageHelp[] = {7, 10, 8, 9, 15};

// Runs the first enabled item of a menu whose shortcut is the key with its shift state
// (kShiftDown, kCtrlDown, kAltDown of reports/report_commands.h); true when one ran.
bool RunMenuShortCut(vcl::TMenuItem& menu, int Key, unsigned Shift);
