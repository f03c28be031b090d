// The report window's Copy and Print commands. Both hand the active page's lines to the
// outside through the hidden Memo1, which keeps the last text handed over.
#include "reports/print_copy.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "engine/path_helpers.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/printer.h"
#include "reports/report_files.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

// A size label's text as a byte count: a whole number (64-bit), anything else 0.
std::int64_t SizeFromLabel(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    std::string s = text.substr(i, end - i);
    std::size_t digits = s.size() && s[0] == '-' ? 1 : 0;
    if (digits >= s.size() || s.size() - digits > 18) return 0;
    for (std::size_t k = digits; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return 0;
    return std::stoll(s);
}

int PageOf(TReportForm1& form) {
    int page = form.TabbedNotebook1.PageIndex();
    return page >= 0 && page < 6 ? page : rlAdded;
}

void FillMemo(TMemo& memo, const std::vector<std::string>& lines) {
    memo.Lines.BeginUpdate();
    memo.Lines.Clear();
    for (const std::string& l : lines) memo.Lines.Add(l);
    memo.Lines.EndUpdate();
}

}  // namespace

std::vector<std::string> BuildPrintHeader(const std::string& caption, const std::string& dateTime,
                                          const std::string& countText, const std::string& sizeText) {
    return {
        "List Name: " + caption + "\t\tReport Printed: " + dateTime,
        "Total Number of Items: " + countText + "\tTotal Size of Files: " + FormatByteCount(SizeFromLabel(sizeText)),
        std::string(80, '-'),
    };
}

std::string ClipboardText(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const std::string& l : lines) total += l.size() + 2;
    std::string text;
    text.reserve(total);
    for (const std::string& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

void SelectAllLines(TListBox& list) {
    const int n = list.Items.Count();
    for (int i = 0; i < n; ++i) list.Items.SetSelected(i, true);
    list.Changed();
}

void UnselectAllLines(TListBox& list) {
    list.Items.ClearSelection();
    list.TopIndex = std::max(0, std::min(1, list.Items.Count() - 1));
    list.Changed();
}

void TReportForm1::Copy1Click(TObject*) {
    if (TheApp->OperationRunning) return;
    TListBox& list = *GetActiveReportList(PageOf(*this));
    if (list.SelCount() == 0) SelectAllLines(list);
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(list.SelCount()));
    const int n = list.Items.Count();
    for (int i = 0; i < n; ++i)
        if (list.Items.Selected(i)) lines.push_back(list.Items.StringAt(i));
    FillMemo(Memo1, lines);
    // A clipboard that cannot be written is the window's general error, as any failure here.
    if (!hostshell::TheClipboard().SetText(ClipboardText(lines))) throw std::runtime_error("Cannot open clipboard");
    if (list.SelCount() == list.Items.Count()) UnselectAllLines(list);
}

void TReportForm1::Print1Click(TObject*) {
    if (TheApp->OperationRunning) return;
    if (!PrintDialog1.Execute()) return;
    // The dialog let other handlers run; a run that started meanwhile owns the lists.
    if (TheApp->OperationRunning) return;

    const int page = PageOf(*this);
    TListBox& list = *GetActiveReportList(page);
    const std::string caption = TabbedNotebook1.Pages[page];
    // The header goes above a copy of the lines, never into the list itself: the list stays as
    // it is whatever happens while printing, and no header line can end up saved or deleted.
    std::vector<std::string> lines =
        BuildPrintHeader(caption, ReportDateTimeNow(), CountLabel(page)->Caption.get(), SizeLabel(page)->Caption.get());
    const int n = list.Items.Count();
    lines.reserve(lines.size() + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) lines.push_back(list.Items.StringAt(i));

    FillMemo(Memo1, lines);
    hostshell::TheClipboard().SetText(ClipboardText(lines));
    UnselectAllLines(list);

    hostshell::PrintResult printed = hostshell::ThePrinter().Print("Fernhold " + caption + " List", lines);
    // A printing failure is the window's general error, as any other failure of the command.
    if (!printed.ok) throw std::runtime_error("The list could not be printed: " + printed.reason + ".");
}
