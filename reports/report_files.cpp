// Saving the active page of the report window as a report file and loading one back.
#include "reports/report_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "engine/path_helpers.h"
#include "platform/fs/confined.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/program_folder.h"
#include "platform/fs/read_file.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

const char* const kCrLf = "\r\n";

std::string ProgramFolderOfApp() {
    if (TheApp && !TheApp->ProgramFolder.empty()) return AddTrailingBackslash(TheApp->ProgramFolder);
    return hostfs::ProgramFolder();
}

// TABs a line of the page carries at least: name, size, date, folder (Excluded adds a reason).
int RequiredTabs(int page) {
    switch (page) {
        case rlExcluded: return 4;
        case rlMessages: return 0;
        default: return 3;
    }
}

int CountTabs(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\t';
    return n;
}

bool IsWholeNumber(const std::string& s, bool allowSign) {
    std::size_t i = 0;
    if (allowSign && !s.empty() && s[0] == '-') i = 1;
    if (i >= s.size() || s.size() - i > 18) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool HasControlCharacters(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
    return false;
}

// The file's lines: split at LF, a CR before it dropped; a final CR LF ends the last line
// rather than starting an empty one.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t lf = bytes.find('\n', start);
        std::size_t end = lf == std::string::npos ? bytes.size() : lf;
        std::size_t len = end - start;
        if (lf != std::string::npos && len > 0 && bytes[end - 1] == '\r') --len;
        out.push_back(bytes.substr(start, len));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return out;
}

std::string Label26(const std::string& label) {
    std::string s = label;
    if (s.size() < 26) s.resize(26, ' ');
    return s;
}

void ReportLoadProblem(const std::string& label, const std::string& text) {
    AddReportItem("", "", "0", "", Label26(label) + text, rlMessages);
}

std::string PageCaption(TReportForm1& form, int page) {
    return page >= 0 && page < form.TabbedNotebook1.Pages.Count() ? form.TabbedNotebook1.Pages[page] : std::string();
}

// The size a line adds to its page's total (its size field), 0 when it has none.
long long LineSize(const std::string& line, int page) {
    if (page == rlMessages) return 0;
    std::string field = GetTabField(line, page == rlExcluded ? 3 : 2);
    return IsWholeNumber(field, true) ? std::stoll(field) : 0;
}

// The dialog's choice as a full path: a bare name lies in the starting folder, and a name
// without an extension takes the default one, as the system dialog does.
std::string ChosenPath(const TOpenDialog& dialog, bool mustExist) {
    std::string path = dialog.FileName;
    if (path.find('/') == std::string::npos) path = AddTrailingBackslash(dialog.InitialDir) + path;
    std::string last = LastPathPart(path);
    if (!last.empty() && last.find('.') == std::string::npos) {
        std::string withExt = path + "." + dialog.DefaultExt;
        struct stat st;
        if (!mustExist || ::stat(path.c_str(), &st) != 0) path = withExt;
    }
    return path;
}

void PrepareDialog(TOpenDialog& dialog, const std::string& caption) {
    dialog.Filter = kReportFileFilter;
    dialog.DefaultExt = kReportFileExt;
    dialog.InitialDir = ProgramFolderOfApp();
    dialog.FileName = RemoveSpaces(caption) + "." + kReportFileExt;
}

// Holds "List UnMatched Files" checked for the length of a load, so that opening the
// UnMatched page does not warn, and puts the box back however the load ends.
class UnmatchedWarningOff {
public:
    UnmatchedWarningOff() : box_(MainSyncForm ? &MainSyncForm->ListUnMatchedFiles : nullptr) {
        if (box_) {
            was_ = box_->Checked();
            box_->SetChecked(true);
        }
    }
    ~UnmatchedWarningOff() {
        if (box_) Dispatch([this] { box_->SetChecked(was_); });
    }
    UnmatchedWarningOff(const UnmatchedWarningOff&) = delete;
    UnmatchedWarningOff& operator=(const UnmatchedWarningOff&) = delete;

private:
    TCheckBox* box_;
    bool was_ = false;
};

}  // namespace

std::string ReportDateTimeNow() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::optional<hostfs::CivilTime> t = hostfs::CivilFromNs(ns.count());
    return t ? hostfs::FormatDateTime(*t) : std::string();
}

std::string BuildReportHeader(bool archiveMark, const std::string& caption, const std::string& dateTime,
                              const std::string& countText, const std::string& sizeText) {
    std::string h;
    if (archiveMark) h += kReportArchiveMark;
    h += caption + '\t' + dateTime + '\t' + countText + '\t' + sizeText + '\t';
    return h;
}

std::string ComposeReportFile(int page, const std::string& dateTime) {
    TReportForm1& form = *ReportForm1;
    if (page < 0 || page > 5) page = rlAdded;  // as GetActiveReportList answers
    TListBox* list = GetActiveReportList(page);
    TLabel* count = form.CountLabel(page);
    TLabel* size = form.SizeLabel(page);
    std::string out = BuildReportHeader(count->FontColor.get() == clRed, PageCaption(form, page), dateTime,
                                        count->Caption.get(), size->Caption.get());
    out += kCrLf;
    const int n = list->Items.Count();
    for (int i = 0; i < n; ++i) {
        out += list->Items.StringAt(i);
        out += kCrLf;
    }
    return out;
}

bool IsValidReportLine(const std::string& line, int page) {
    return !HasControlCharacters(line) && CountTabs(line) >= RequiredTabs(page);
}

ReportFileContent ParseReportFile(const std::string& bytes, int fallbackPage) {
    static const char* const captions[] = {"Added", "Updated", "Excluded", "UnMatched", "Messages", "Deletions"};
    ReportFileContent c;
    std::vector<std::string> lines = SplitLines(bytes);
    if (lines.empty()) return c;

    std::string header = lines[0];
    c.hasHeader = !header.empty();
    int page = fallbackPage;
    if (c.hasHeader) {
        if (header[0] == kReportArchiveMark) {
            c.archiveMark = true;
            header.erase(0, 1);
        }
        if (!HasControlCharacters(header)) {
            std::string caption = GetTabField(header, 1);
            for (int i = 0; i < 6 && c.page < 0; ++i)
                if (SameText(caption, captions[i])) c.page = i;
        }
        c.headerValid = c.page >= 0;
        if (!c.headerValid) {
            // Not a report file: none of it is taken.
            c.archiveMark = false;
            c.firstRejectedLine = 1;
            c.rejectedLines = static_cast<int>(lines.size());
            return c;
        }
        page = c.page;
        // Fields are read by position only where the header has them: a short header must not
        // hand the text after its last TAB to the count or the size.
        const int tabs = CountTabs(header);
        if (tabs >= 2) c.countText = GetTabField(header, 3);
        if (tabs >= 3) c.sizeText = GetTabField(header, 4);
        c.countValid = IsWholeNumber(c.countText, false);
        c.sizeValid = IsWholeNumber(c.sizeText, true);
    }

    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!IsValidReportLine(lines[i], page)) {
            c.firstRejectedLine = static_cast<int>(i) + 1;
            c.rejectedLines = static_cast<int>(lines.size() - i);
            break;
        }
        c.lines.push_back(std::move(lines[i]));
    }
    return c;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, int* error) {
    auto fail = [error](int e) {
        if (error) *error = e;
        return false;
    };
    std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string name = LastPathPart(path);
    if (name.empty()) return fail(EISDIR);

    std::random_device rd;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
        temp = folder + "." + name + ".fhtmp" + suffix;
        hostfs::NoteChange();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);

    auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(e);
    };
    // A report saved over an older one keeps that file's permission bits.
    struct stat old;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 0777);

    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return fail(e);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return fail(e);
    }
    if (error) *error = 0;
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) { return hostfs::ReadRegularFile(path, bytes) == 0; }

void TReportForm1::SaveAs1Click(TObject*) {
    if (TheApp->OperationRunning) return;
    const int page = TabbedNotebook1.PageIndex();
    PrepareDialog(SaveDialog1, PageCaption(*this, page));
    if (!SaveDialog1.Execute()) return;
    const std::string path = ChosenPath(SaveDialog1, false);
    const std::string text = ComposeReportFile(page, ReportDateTimeNow());
    int error = 0;
    // Not caught here: the window's general error handling shows it; the list is untouched.
    if (!WriteFileAtomically(path, text, &error))
        throw std::runtime_error("Cannot write the report file " + path + ": " + std::strerror(error));
}

void TReportForm1::LoadReport1Click(TObject*) {
    if (TheApp->OperationRunning) return;
    PrepareDialog(OpenDialog1, PageCaption(*this, TabbedNotebook1.PageIndex()));
    if (!OpenDialog1.Execute()) return;
    const std::string shownName = OpenDialog1.FileName;
    const std::string path = ChosenPath(OpenDialog1, true);
    auto loadError = [&] { MessageDlg("File Load Error: " + shownName + "!", mtInformation, mbOK); };

    UnmatchedWarningOff holdUnmatched;
    try {
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            loadError();
            return;
        }
        ReportFileContent content = ParseReportFile(bytes, TabbedNotebook1.PageIndex());
        if (content.hasHeader && !content.headerValid) {
            // Nothing of it is a report: the page keeps what it shows.
            ReportLoadProblem("Not A Report File:", path);
            loadError();
            return;
        }
        if (content.lines.empty() && content.rejectedLines > 0) {
            ReportLoadProblem("Report Lines Not Loaded:", path + " (from line " +
                                                              std::to_string(content.firstRejectedLine) + ")");
            loadError();
            return;
        }
        if (content.headerValid) TabbedNotebook1.SetPageIndex(content.page);

        const int page = TabbedNotebook1.PageIndex() >= 0 && TabbedNotebook1.PageIndex() < 6 ? TabbedNotebook1.PageIndex()
                                                                                              : rlAdded;
        TListBox* list = GetActiveReportList(page);
        const std::string caption = PageCaption(*this, page);
        if (list->Items.Count() > 0 &&
            MessageDlg("Are you sure you want to replace the " + caption + " report listing?", mtWarning,
                       mbYes | mbNo) != mrYes)
            return;

        // Pending repaints run now; a run that started meanwhile owns the lists, so the load
        // gives way rather than overwrite what the run records.
        Application->ProcessMessages();
        if (TheApp->OperationRunning) return;

        TLabel* count = CountLabel(page);
        TLabel* size = SizeLabel(page);
        const bool complete = content.rejectedLines == 0 && content.countValid && content.sizeValid;
        if (content.headerValid) {
            if (complete) {
                count->Caption = content.countText;
                size->Caption = content.sizeText;
            } else {
                // Part of the file was left out or the header lacks its totals: the labels
                // describe the lines that were actually loaded.
                long long total = 0;
                int shown = 0;
                for (const std::string& l : content.lines) {
                    total += LineSize(l, page);
                    shown += page != rlMessages || l.empty() || l[0] != '-';
                }
                count->Caption = std::to_string(shown);
                size->Caption = std::to_string(page == rlMessages ? 0 : total);
            }
        }

        // Lines from a file carry no record: they describe the disk as it was when the file was
        // written, so nothing may be deleted on their word.
        list->Items.BeginUpdate();
        list->Items.Clear();
        for (const std::string& l : content.lines) list->Items.Add(l);
        list->Items.EndUpdate();
        list->TopIndex = 0;

        const TColor colour = content.headerValid && content.archiveMark ? clRed : clBlack;
        list->FontColor = colour;
        count->FontColor = colour;
        size->FontColor = colour;

        if (content.headerValid && !(content.countValid && content.sizeValid))
            ReportLoadProblem("Report Header Incomplete:", path);
        if (content.rejectedLines > 0)
            ReportLoadProblem("Report Lines Not Loaded:", path + " (" + std::to_string(content.rejectedLines) +
                                                              " from line " +
                                                              std::to_string(content.firstRejectedLine) + ")");
    } catch (const std::exception&) {
        loadError();
    }
}
