#include "reports/report_window.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "platform/fs/dos_time.h"
#include "reports/log_writer.h"
#include "ui/app.h"

using namespace vcl;

const std::string* SharedReportText::Intern(const std::string& s) {
    // Never emptied: records of any App may point into it, and the texts are few (folders and
    // actions), a small fraction of what the records would hold each on their own.
    static std::unordered_set<std::string>* table = new std::unordered_set<std::string>;
    static std::mutex guard;
    // Every record starts with empty texts before it gets its own: that one needs no lookup.
    static const std::string* const empty = &*table->insert(std::string()).first;
    if (s.empty()) return empty;
    // A run enters one folder's files one after another: the text asked for last is asked again.
    thread_local const std::string* last = nullptr;
    thread_local const std::string* beforeLast = nullptr;
    if (last && *last == s) return last;
    if (beforeLast && *beforeLast == s) {
        std::swap(last, beforeLast);
        return last;
    }
    std::lock_guard<std::mutex> lock(guard);
    const std::string* found = &*table->insert(s).first;
    beforeLast = last;
    last = found;
    return found;
}

namespace {

// The texts of report dates that are not a listing's date-time text, numbered, never emptied
// (as the shared texts); few: a folder line's "Folder-------------", a text loaded back.
struct DateTexts {
    std::mutex guard;
    std::vector<const std::string*> byNumber;
    std::unordered_map<const std::string*, std::uint32_t> numberOf;
};
DateTexts& TheDateTexts() {
    static DateTexts* texts = new DateTexts;
    return *texts;
}

// The listings' date text of a DOS date-time: the date alone at midnight.
std::string ListingDateText(std::uint32_t dos) {
    const hostfs::CivilTime t = hostfs::UnpackDosDateTime(static_cast<hostfs::DosDateTime>(dos));
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return hostfs::FormatShortDate(t);
    return hostfs::FormatDateTime(t);
}

}  // namespace

std::uint32_t ReportDateText::Value() const {
    std::uint32_t v = 0;
    std::memcpy(&v, value_, sizeof v);
    return v;
}

void ReportDateText::SetValue(std::uint32_t v) { std::memcpy(value_, &v, sizeof v); }

void ReportDateText::Set(const std::string& s) {
    if (s.empty()) {
        kind_ = kEmpty;
        SetValue(0);
        return;
    }
    if (s.size() == 10 || s.size() == 19) {
        const auto civil = hostfs::ParseDateTime(s);
        const auto dos = civil ? hostfs::PackDosDateTime(*civil) : std::nullopt;
        if (dos && ListingDateText(static_cast<std::uint32_t>(*dos)) == s) {
            kind_ = kDos;
            SetValue(static_cast<std::uint32_t>(*dos));
            return;
        }
    }
    const std::string* shared = &SharedReportText(s).str();
    DateTexts& texts = TheDateTexts();
    std::lock_guard<std::mutex> lock(texts.guard);
    auto [it, added] = texts.numberOf.emplace(shared, static_cast<std::uint32_t>(texts.byNumber.size()));
    if (added) texts.byNumber.push_back(shared);
    kind_ = kText;
    SetValue(it->second);
}

std::string ReportDateText::str() const {
    switch (kind_) {
    case kDos:
        return ListingDateText(Value());
    case kText: {
        DateTexts& texts = TheDateTexts();
        std::lock_guard<std::mutex> lock(texts.guard);
        return *texts.byNumber[Value()];
    }
    default:
        return {};
    }
}

namespace {

constexpr const char* kUnmatchedPageWarning =
    "You must enable the \"List UnMatched Target Files\" optionin the \"Misc File Options\" screen prior to "
    "running the Synchronization in order to view any UnMatched files.";

// A whole decimal number (optional sign); false for anything else.
bool ParseInt64(const std::string& text, std::int64_t& value) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, value);
    return ec == std::errc() && p == e && b != e;
}

std::int64_t LabelValue(const TLabel& label) {
    std::int64_t v = 0;
    if (label.Caption.HoldsNumber(v)) return v;
    return ParseInt64(label.Caption.get(), v) ? v : 0;
}

// Widths count characters, not bytes, so that names in UTF-8 line up like any other.
std::size_t Chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool Displayable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Appends `text` as shown, padded with blanks to `width` characters on the left or the right.
// (Every line of a run passes here twice in the unmatched bookkeeping: no temporaries for the
// common text that needs no escaping.)
void AppendField(std::string& line, const std::string& text, std::size_t width, bool padLeft) {
    if (!Displayable(text)) {
        const std::string shown = ReportDisplayText(text);
        AppendField(line, shown, width, padLeft);
        return;
    }
    const std::size_t n = width == 0 ? 0 : Chars(text);
    const std::size_t pad = n < width ? width - n : 0;
    if (padLeft) line.append(pad, ' ');
    line += text;
    if (!padLeft) line.append(pad, ' ');
}

// Kinds 0, 1, 3, 5: name, size, date, folder; kind 2 adds the reason after the name.
std::string BuildLine(const std::string& name, const std::string& folder, const std::string& size,
                      const std::string& date, const std::string& action, int list) {
    std::string line;
    line.reserve(64 + name.size() + folder.size() + (list == rlExcluded ? 20 + action.size() : 0));
    AppendField(line, name, 28, false);
    line += '\t';
    if (list == rlExcluded) {
        AppendField(line, action, 18, false);
        line += '\t';
    }
    AppendField(line, size, 8, true);
    line += '\t';
    AppendField(line, date, 20, true);
    line += '\t';
    AppendField(line, folder, 0, false);
    return line;
}

// Whether `text` is the decimal text std::to_string gives for `value`: then a line made from the
// record's size reads exactly as one made from the caller's text.
bool IsPlainDecimal(const std::string& text, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() && text.size() == static_cast<std::size_t>(end - buf) &&
           text.compare(0, text.size(), buf, text.size()) == 0;
}

// Folder lines go into the middle: half the count, halves rounded to the even neighbour.
int MiddleIndex(int count) {
    if (count % 2 == 0) return count / 2;
    const int half = count / 2;
    return half % 2 == 0 ? half : half + 1;
}

// Inserts a line with its record (the list's own insert costs no more than an append for
// lines that go in one after another at the insertion point).
void InsertLine(TStringList& items, int index, const std::string& text, TObject* obj) {
    const int n = items.Count();
    if (index >= n) {
        items.AddObject(text, obj);
        return;
    }
    items.InsertObject(index < 0 ? 0 : index, text, obj);
}

// The same for a line whose text its record makes.
void InsertLine(TStringList& items, int index, ReportRecord* rec) {
    const int n = items.Count();
    if (index >= n) {
        items.AddTextSource(rec);
        return;
    }
    items.InsertTextSource(index < 0 ? 0 : index, rec);
}

// What an unmatched removal looks for: the fields of the line it takes away.
struct WantedRecord {
    const std::string& name;
    const std::string& folder;
    std::int64_t size;
    const std::string& dateText;
};

bool SameRecord(const TObject* obj, const WantedRecord& want, bool exact) {
    const auto* rec = dynamic_cast<const ReportRecord*>(obj);
    if (!rec) return true;  // a line without a record (loaded from a file): its text decides
    if (rec->size != want.size) return false;
    if (exact) return rec->name == want.name && rec->folder == want.folder && rec->dateText == want.dateText;
    return SameText(rec->name, want.name) && SameText(rec->folder, want.folder) &&
           SameText(rec->dateText, want.dateText);
}

// The line an unmatched removal takes away: the exactly equal line first (on a file system that
// tells case apart, "A.txt" and "a.txt" are different files), else the first line equal without
// regard to case. The hash indexes find the candidate; its record confirms it, so two names
// that display alike (a control character escaped) cannot stand in for each other. Only then,
// and rarely, is the list searched from the top.
// Whether the unmatched line taken away may be a twin that differs in letter case (the folder
// its target lies in folds case); TakeUnmatchedLine sets it for one removal.
bool g_unmatchedFoldsCase = true;

int FindTwin(const TStringList& items, const std::string& line, const WantedRecord& want) {
    for (bool exact : {true, false}) {
        if (!exact && !g_unmatchedFoldsCase) break;
        const int i = exact ? items.IndexOfExact(line) : items.IndexOfText(line);
        if (i < 0) continue;
        if (SameRecord(items.Objects(i), want, exact)) return i;
        for (bool scanExact : {true, false}) {
            if (!scanExact && !g_unmatchedFoldsCase) break;
            for (int k = 0; k < items.Count(); ++k)
                if (items.Objects(k) && (scanExact ? items[k] == line : SameText(items[k], line)) &&
                    SameRecord(items.Objects(k), want, scanExact))
                    return k;
        }
        return -1;
    }
    return -1;
}

void ClearAll(TReportForm1& r) {
    for (int i = 0; i < 6; ++i) {
        r.List(i)->Items.Clear();
        r.CountLabel(i)->Caption = "0";
        r.SizeLabel(i)->Caption = "0";
    }
}

bool OperationRunning() { return TheApp && TheApp->OperationRunning; }

// The main window's report toggle runs after every close of the window.
void RunReportToggle() {
    if (!MainSyncForm) return;
    TButton& toggle = MainSyncForm->DisplayReportFormButton;
    TNotifyEvent h = toggle.OnClick;
    if (h) h(&toggle);
}

}  // namespace

std::string ReportDisplayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            }
        }
    }
    return out;
}

namespace {
// A message is one line: its line breaks are shown escaped (TABs may stay).
std::string MessageLine(const std::string& action) {
    std::string text;
    for (char c : action) {
        const auto u = static_cast<unsigned char>(c);
        text += (u < 0x20 && c != '\t') || u == 0x7F ? ReportDisplayText(std::string(1, c)) : std::string(1, c);
    }
    return text;
}
}  // namespace

std::string SystemReason(int err) { return err <= 0 ? std::string() : std::string(std::strerror(err)); }

void NoteMessageReason(const std::string& text, int err) {
    if (!TheApp || err <= 0) return;
    TheApp->MessageReasons[MessageLine(text)] = SystemReason(err);
}

void AddFailureMessage(const std::string& text, int err) {
    NoteMessageReason(text, err);
    AddReportItem("", "", "", "", text, rlMessages);
}

std::string MessageReason(const std::string& line) {
    if (!TheApp) return {};
    const auto it = TheApp->MessageReasons.find(line);
    return it == TheApp->MessageReasons.end() ? std::string() : it->second;
}

std::string ReportRecord::ItemText() const {
    return BuildLine(name, folder, std::to_string(size), dateText.str(), action, list);
}

namespace {
// Whether the report keeps the items of a list other than Messages now.
bool ListKeepsItems(TMainSyncForm& f, int list) {
    if (!TheApp->OperationRunning || !f.UseReportForm.Checked()) return false;
    return list != rlUnmatched || f.ListUnMatchedFiles.Checked();
}
}  // namespace

namespace {

// Every deletion is told, whatever the report window keeps: to whoever listens (standard error)
// and to the run's log. A file moved into the recovery folder is told as the deletion it stands for.
void TellDeletion(const std::string& path, const std::string& movedTo) {
    if (TheApp->DeletionEcho) TheApp->DeletionEcho(path, movedTo);
    WriteLog(movedTo.empty() ? "Deleted: " + path : "Moved: " + path + " -> " + movedTo, lkPlain);
}

void EnterReportItem(const std::string& name, const std::string& folder, const std::string& size,
                     const std::string& date, const std::string& action, int list);

}  // namespace

void AddReportItem(const std::string& name, const std::string& folder, const std::string& size,
                   const std::string& date, const std::string& action, int list) {
    if (!ReportForm1 || !MainSyncForm || !TheApp) return;
    if (list == rlDeletions) TellDeletion(date.find("---") != std::string::npos ? folder : folder + name, {});
    EnterReportItem(name, folder, size, date, action, list);
}

void TakeUnmatchedLine(const std::string& name, const std::string& folder, const std::string& size,
                       const std::string& date, const std::string& action, bool foldsCase) {
    const bool was = g_unmatchedFoldsCase;
    g_unmatchedFoldsCase = foldsCase;
    AddReportItem(name, folder, size, date, action, rlUnmatched);
    g_unmatchedFoldsCase = was;
}

void RecordMovedFile(const std::string& name, const std::string& folder, const std::string& size,
                     const std::string& date, const std::string& movedTo) {
    if (!ReportForm1 || !MainSyncForm || !TheApp) return;
    TellDeletion(folder + name, movedTo);
    EnterReportItem(name, folder, size, date, "File Moved to " + movedTo, rlDeletions);
}

namespace {

void EnterReportItem(const std::string& name, const std::string& folder, const std::string& size,
                     const std::string& date, const std::string& action, int list) {
    TReportForm1* r = ReportForm1;
    TMainSyncForm* f = MainSyncForm;
    if (!r || !f || !TheApp) return;
    if (list < rlAdded || list > rlDeletions) return;

    if (list == rlMessages) {
        const std::string text = MessageLine(action);
        if (text.empty()) return;
        TStringList& items = r->MemoMessages.Items;
        // Taken once each; letter case counts (it is part of the names a message holds).
        if (items.IndexOfExact(text) >= 0) return;
        items.Add(text);
        if (text[0] != '-') r->MessagesItemCount.Caption = std::to_string(LabelValue(r->MessagesItemCount) + 1);
        return;
    }

    if (!ListKeepsItems(*f, list)) return;

    TListBox* box = r->List(list);
    TStringList& items = box->Items;
    TLabel* sizeLabel = r->SizeLabel(list);
    std::int64_t sizeValue = 0;
    if (!ParseInt64(size, sizeValue)) sizeValue = 0;

    if (list == rlUnmatched && !action.empty() && action[0] == 'D') {
        // The matched twin goes; the total drops by what actually left the list.
        const std::string line = BuildLine(name, folder, size, date, action, list);
        const int i = FindTwin(items, line, WantedRecord{name, folder, sizeValue, date});
        if (i >= 0) {
            const auto* gone = dynamic_cast<const ReportRecord*>(items.Objects(i));
            const std::int64_t goneSize = gone ? gone->size : sizeValue;
            items.Delete(i);
            sizeLabel->Caption = std::to_string(LabelValue(*sizeLabel) - goneSize);
        }
        r->CountLabel(list)->Caption = std::to_string(items.Count());
        return;
    }

    auto* rec = new ReportRecord;
    rec->name = name;
    rec->folder = folder;
    rec->isFolder = date.find("---") != std::string::npos;
    rec->size = sizeValue;
    rec->dateText = date;
    rec->action = action;
    rec->list = static_cast<unsigned char>(list);

    const int count = items.Count();
    int index = 0;
    if (rec->isFolder) {
        index = MiddleIndex(count);
    } else if (list == rlUnmatched) {
        index = TheApp->UnmatchedInsertIndex++;
        if (count == 0)
            index = 0;
        else if (index > count - 1)
            index = count - 1;  // before the last line, not after it
    }
    const std::int64_t added = rec->size;
    // The record makes the line's text (and the list stores none) whenever that reads exactly as
    // the caller's texts would: the size is the record's own decimal text.
    if (IsPlainDecimal(size, rec->size))
        InsertLine(items, index, rec);
    else
        InsertLine(items, index, BuildLine(name, folder, size, date, action, list), rec);
    sizeLabel->Caption.SetNumber(LabelValue(*sizeLabel) + added);
    r->CountLabel(list)->Caption.SetNumber(items.Count());
}

}  // namespace

bool ReportListTakes(int list) {
    if (!ReportForm1 || !MainSyncForm || !TheApp) return false;
    if (list < rlAdded || list > rlDeletions) return false;
    if (list == rlMessages || list == rlDeletions) return true;
    return ListKeepsItems(*MainSyncForm, list);
}

void ClearReportLists() {
    if (ReportForm1) ClearAll(*ReportForm1);
    if (TheApp) TheApp->MessageReasons.clear();
}

TListBox* GetActiveReportList(int page) {
    if (!ReportForm1) return nullptr;
    TListBox* list = ReportForm1->List(page);
    return list ? list : &ReportForm1->MemoAdded;
}

std::string GetTabField(const std::string& line, int n) {
    if (n < 1 || n > static_cast<int>(line.size())) return {};
    std::size_t start = 0;
    for (int field = 1; field < n; ++field) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) break;  // fewer TABs: the text after the last one
        start = tab + 1;
    }
    std::size_t end = line.find('\t', start);
    if (end == std::string::npos) end = line.size();
    std::size_t b = start, e = end;
    while (b < e && static_cast<unsigned char>(line[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= ' ') --e;
    return line.substr(b, e - b);
}

ReportRecord* ReportRecordOf(const TListBox& list, int index) {
    if (index < 0 || index >= list.Items.Count()) return nullptr;
    return dynamic_cast<ReportRecord*>(list.Items.Objects(index));
}

void HideReportWindow() {
    if (!ReportForm1) return;
    const bool wasVisible = ReportForm1->Visible;
    ReportForm1->Hide();
    if (wasVisible) ReportForm1->FormHide(ReportForm1);
}

// ------------------------------------------------------------------ window frame and commands

void TReportForm1::FormCreate(TObject*) {
    Left = 0;
    Top = 0;
    TabbedNotebook1.SetPageIndex(0);
    for (auto& font : ListFonts) font = ListFont{};
    ClearAll(*this);
    Caption = "Fernhold - Expanded Reporting Screen";
}

void TReportForm1::FormShow(TObject*) {
    try {
        const std::string path = TheApp ? TheApp->DefaultConfigPath : std::string();
        TIniFile ini(path);
        Left = static_cast<int>(ini.ReadInteger("Application Options", "ReportLeft", 50));
        Top = static_cast<int>(ini.ReadInteger("Application Options", "ReportTop", 100));
    } catch (...) {
        Left = 50;
        Top = 100;
    }
}

void TReportForm1::FormHide(TObject*) {
    if (MainSyncForm) MainSyncForm->DisplayReportFormButton.Caption = "Display Reports";
}

void TReportForm1::FormClose(TObject* Sender, TCloseAction& Action) {
    Hide();
    // Also for a window that was already hidden, so that the toggle cannot show it again.
    FormHide(Sender);
    RunReportToggle();
    Action = caHide;
}

void TReportForm1::Button1Click(TObject* Sender) {
    Hide();
    FormHide(Sender);
    RunReportToggle();
}

void TReportForm1::Close1Click(TObject* Sender) { Button1Click(Sender); }

void TReportForm1::Hide1Click(TObject*) {
    // The main window comes to the front (the renderer gives it the input focus).
    if (MainSyncForm) MainSyncForm->Show();
}

void TReportForm1::SelectAll1Click(TObject*) {
    if (OperationRunning()) return;
    try {
        TListBox* list = GetActiveReportList(TabbedNotebook1.PageIndex());
        if (!list) return;
        for (int i = 0; i < list->Items.Count(); ++i) list->Items.SetSelected(i, true);
        list->Changed();
    } catch (...) {
    }
}

void TReportForm1::UnSelectAll1Click(TObject*) {
    if (OperationRunning()) return;
    TListBox* list = GetActiveReportList(TabbedNotebook1.PageIndex());
    if (!list) return;
    list->Items.ClearSelection();
    list->TopIndex = list->Items.Count() > 1 ? 1 : 0;
    list->Changed();
}

void TReportForm1::ClearList1Click(TObject*) {
    if (OperationRunning()) return;
    int page = TabbedNotebook1.PageIndex();
    if (page < 0 || page > 5) page = rlAdded;
    List(page)->Items.Clear();
    CountLabel(page)->Caption = "0";
    SizeLabel(page)->Caption = "0";
}

void TReportForm1::Font1Click(TObject*) {
    if (OperationRunning()) return;
    // The dialog opens with the lists' font; its answer may name another as "Name,Size".
    DialogRequest req;
    req.kind = DialogRequest::Message;
    req.caption = FontDialog1.Title;
    req.text = FontDialog1.Name;
    req.buttons = mbOKCancel;
    req.defaultAnswer = mrOk;
    req.value = ListFonts[0].Name + "," + std::to_string(ListFonts[0].Size);
    DialogAnswer a = Application->Answerer().Answer(req);
    if (a.result != mrOk) return;
    ListFont chosen = ListFonts[0];
    if (!a.value.empty()) {
        const std::size_t comma = a.value.rfind(',');
        std::int64_t size = 0;
        if (comma != std::string::npos && comma > 0 && ParseInt64(a.value.substr(comma + 1), size) && size > 0 &&
            size < 1000) {
            chosen.Name = a.value.substr(0, comma);
            chosen.Size = static_cast<int>(size);
        } else if (comma == std::string::npos) {
            chosen.Name = a.value;
        }
    }
    for (int i = 0; i < 6; ++i) {
        ListFonts[i] = chosen;
        List(i)->Changed();
    }
}

void TReportForm1::TabbedNotebook1Change(TObject*, int NewTab) {
    const bool deletable = NewTab != rlExcluded && NewTab != rlMessages && NewTab != rlDeletions;
    Delete1->Enabled = true;
    Delete2->Enabled = true;
    if (!deletable) {
        Delete1->Enabled = false;
        Delete2->Enabled = false;
    }
    if (NewTab == rlUnmatched && MainSyncForm && !MainSyncForm->ListUnMatchedFiles.Checked())
        MessageDlg(kUnmatchedPageWarning, mtInformation, mbOK);
}

static_assert(sizeof(ReportRecord) <= 72, "a record fits 72 bytes");
