// Printing and copying the active list of the report window.
#pragma once

#include <string>
#include <vector>

namespace vcl {
class TListBox;
}

// The three lines printed above a list: its name and the time of printing, its item count and
// its size total (the size label's text read as a byte count; anything else counts as 0), and
// a rule of 80 hyphens.
std::vector<std::string> BuildPrintHeader(const std::string& caption, const std::string& dateTime,
                                          const std::string& countText, const std::string& sizeText);

// Lines as the clipboard takes them: each followed by CR LF.
std::string ClipboardText(const std::vector<std::string>& lines);

// Selects every line of a list, or none (scrolled so that the second line is on top), with one
// change signal for the whole list.
void SelectAllLines(vcl::TListBox& list);
void UnselectAllLines(vcl::TListBox& list);
