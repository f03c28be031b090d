// The report window's six lists: the only way a run records added, updated, excluded and
// unmatched entries, messages and deletions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/vcl/vcl.h"

enum ReportList : int { rlAdded = 0, rlUpdated = 1, rlExcluded = 2, rlUnmatched = 3, rlMessages = 4, rlDeletions = 5 };

// A text that many report records share (a folder, an action): kept once, for the life of the
// program, in one table; a record holds a pointer into it.
class SharedReportText {
public:
    SharedReportText() : p_(Intern(std::string())) {}
    SharedReportText(const std::string& s) : p_(Intern(s)) {}
    SharedReportText& operator=(const std::string& s) {
        p_ = Intern(s);
        return *this;
    }
    const std::string& str() const { return *p_; }
    operator const std::string&() const { return *p_; }
    bool empty() const { return p_->empty(); }
    std::size_t size() const { return p_->size(); }
    char operator[](std::size_t i) const { return (*p_)[i]; }

    friend bool operator==(const SharedReportText& a, const SharedReportText& b) { return a.p_ == b.p_; }
    friend bool operator==(const SharedReportText& a, const std::string& b) { return *a.p_ == b; }
    friend bool operator==(const SharedReportText& a, const char* b) { return *a.p_ == b; }
    friend std::string operator+(const std::string& a, const SharedReportText& b) { return a + *b.p_; }
    friend std::string operator+(const SharedReportText& a, const std::string& b) { return *a.p_ + b; }
    friend std::string operator+(const char* a, const SharedReportText& b) { return a + *b.p_; }
    friend std::string operator+(const SharedReportText& a, const char* b) { return *a.p_ + b; }
    friend std::ostream& operator<<(std::ostream& os, const SharedReportText& a) { return os << *a.p_; }

private:
    static const std::string* Intern(const std::string& s);
    const std::string* p_;
};

// A date text of a report line in 6 bytes: a text of the form the listings make of a DOS
// date-time ("MM/DD/YYYY HH:MM:SS", the date alone at midnight) is kept as that DOS value and
// made again when read; any other text is kept whole, once, in the shared table.
class ReportDateText {
public:
    ReportDateText() = default;
    ReportDateText(const std::string& s) { Set(s); }
    ReportDateText& operator=(const std::string& s) {
        Set(s);
        return *this;
    }
    std::string str() const;
    operator std::string() const { return str(); }
    bool empty() const { return kind_ == kEmpty; }
    // Whether the text holds `part` (a folder line's date is "Folder-------------").
    bool contains(const char* part) const { return str().find(part) != std::string::npos; }

    friend bool operator==(const ReportDateText& a, const ReportDateText& b) { return a.str() == b.str(); }
    friend bool operator==(const ReportDateText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const ReportDateText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& os, const ReportDateText& a) { return os << a.str(); }

private:
    enum : unsigned char { kEmpty = 0, kDos = 1, kText = 2 };
    void Set(const std::string& s);
    std::uint32_t Value() const;
    void SetValue(std::uint32_t v);
    // The DOS value, or the text's number in the shared table; bytes, so that the whole takes
    // 5 bytes with no padding of its own in a record.
    unsigned char value_[4] = {};
    unsigned char kind_ = kEmpty;
};
static_assert(sizeof(ReportDateText) == 5);

// The record behind a report line: what deletion and the unmatched bookkeeping work from,
// never the display text parsed back. It also makes the line's display text, so that the list
// need not store it; a record does not change once its line is in a list.
// (The fields are ordered so that the record fills 72 bytes.)
struct ReportRecord : vcl::TTextSource {
    std::string name;         // file or folder name
    SharedReportText folder;  // its folder, with trailing separator
    SharedReportText action;
    std::int64_t size = 0;
    ReportDateText dateText;
    bool isFolder = false;
    unsigned char list = 0;   // the ReportList the line is in (the excluded list shows the action)

    std::string ItemText() const override;
};

// Enters one report item (name, folder, size as a decimal text, date text, action text, list
// number). Messages are always taken, once each; other items only while an operation runs and
// the report window is in use. Each line of lists 0-3 and 5 carries its ReportRecord as the
// item's object (the list owns it). Names are shown with control characters escaped.
void AddReportItem(const std::string& name, const std::string& folder, const std::string& size,
                   const std::string& date, const std::string& action, int list);
// The system's reason for the failure that the Messages line `text` reports (strerror of `err`;
// nothing for 0). The report window shows the line as it is; standard error ends it with the
// reason (MessageReason).
void NoteMessageReason(const std::string& text, int err);
// AddReportItem of the message `text` into the Messages list, with its reason noted.
void AddFailureMessage(const std::string& text, int err);
// The reason noted for a line of the Messages list, "" when there is none.
std::string MessageReason(const std::string& line);
// The system's text for an errno value: strerror, "" for 0.
std::string SystemReason(int err);
// Takes the unmatched line of a target that has a source after all (`action` one of the "Delete
// UnMatched ..." texts): the line of exactly that name, or, where the target's folder folds
// case, a line whose name differs only in case. AddReportItem with such an action looks for both.
void TakeUnmatchedLine(const std::string& name, const std::string& folder, const std::string& size,
                       const std::string& date, const std::string& action, bool foldsCase);
// A file moved into the recovery folder (as `movedTo`) instead of being erased, recorded as the
// deletion it stands for: a Deletions line (action "File Moved to " + movedTo), told like every
// deletion (standard error: "Moved: FROM -> TO") and written to the run's log.
void RecordMovedFile(const std::string& name, const std::string& folder, const std::string& size,
                     const std::string& date, const std::string& movedTo);
// Whether AddReportItem would enter an item into `list` now (messages and deletions are always
// taken). A caller that builds an item's texts per file asks first and saves that work when the
// list would drop the item anyway.
bool ReportListTakes(int list);
// Empties all six lists and sets the twelve labels to "0"; UnmatchedInsertIndex stays.
void ClearReportLists();
// The list of a page; any other index gives MemoAdded.
vcl::TListBox* GetActiveReportList(int page);
// The n-th TAB-separated field of a report line, trimmed of blanks and control characters.
std::string GetTabField(const std::string& line, int n);

// The record behind line `index` of a report list; nullptr when the line has none (a line
// loaded from a report file, a message) or the index is out of range.
ReportRecord* ReportRecordOf(const vcl::TListBox& list, int index);
// A name as a report line shows it: control characters as \t, \n, \r or \xNN, so that a name
// can never add fields or lines to the display text.
std::string ReportDisplayText(const std::string& text);
// Hides the report window as its own hide does (the window's hide handler runs).
void HideReportWindow();
