// The block copy of one file of the delta list, the access probe and the small file routines.
#include "engine/copy.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/folder_pass.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "engine/target_guard.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::string PadTo(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}


// One failure line to the log (kind 4) and the Messages list, with the system's reason `err`.
void ReportCopyFailure(const std::string& what, const std::string& path, int err = 0) {
    WriteLog(what + " " + PadTo(path, 10), lkUpdated);
    AddFailureMessage(PadMessage26(what) + path, err);
}

// Done / Size x 100, rounded half to even and kept within 0 to 100; 100 for an empty file.
long long GaugePercent(std::int64_t done, std::int64_t size) {
    if (done <= 0 || size <= 0) return 100;
    const double pct = static_cast<double>(done) / static_cast<double>(size) * 100.0;
    long long v = static_cast<long long>(std::nearbyint(pct));  // the default mode rounds half to even
    if (v < 0) v = 0;
    if (v > 100) v = 100;
    return v;
}

std::string UpperAscii(const std::string& s) { return FoldCase(s); }

}  // namespace

std::string PadMessage26(const std::string& text) { return PadTo(text, 26); }

// ---------------------------------------------------------------------------- small routines

int OpenExistingFile(const std::string& Path, int Access) {
    const bool read = (Access & kGenericRead) != 0 || (Access & kGenericWrite) == 0;
    const bool write = (Access & kGenericWrite) != 0;
    const int mode = read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    // Never blocks on a FIFO and never takes a terminal; only regular files count.
    const int fd = ::open(Path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void CloseFileHandle(int Handle) {
    if (Handle >= 0) ::close(Handle);
}

std::int64_t GetFileSizeByName(const std::string& Path) {
    const int fd = OpenExistingFile(Path, kGenericRead | kGenericWrite);
    if (fd < 0) return 0;
    struct stat st{};
    const std::int64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    CloseFileHandle(fd);
    return size;
}

// -------------------------------------------------------------------------------- the copy

int CopySyncFile(const std::string& Name, const std::string& SourceFolder, const std::string& TargetFolder,
                 std::int64_t Size, std::int32_t Time, int Attr, hostfs::AheadJob* Ahead) {
    (void)Time;  // the copy takes the source's exact modification time, of which Time is the DOS form
    App* app = TheApp;
    TMainSyncForm* f = MainSyncForm;
    if (!app || !f) return srAbort;

    if (StopRequested() > 0) return srAbort;

    const std::string sourcePath = hostfs::JoinPath(SourceFolder, Name);
    const std::string targetPath = hostfs::JoinPath(TargetFolder, Name);

    // A copy made ahead is waited for as a copy made here would take its time: with the stop
    // poll running, so that a stop still ends the run at once.
    if (Ahead && !hostfs::CopyAhead::Wait(*Ahead, [] { return StopRequested() <= 0; })) return srAbort;
    hostfs::PreparedCopy* ready = Ahead && Ahead->copy.ok ? &Ahead->copy : nullptr;

    // The source must open for reading before anything else happens; that open is also the
    // handle the copy reads from. A copy made ahead has read it already.
    std::optional<hostfs::CopySource> own;
    auto openSource = [&]() -> bool {
        own.emplace(sourcePath);
        if (own->ok()) return true;
        ReportCopyFailure("Could Not Read File:", sourcePath, own->error());
        return false;
    };
    if (!ready && !openSource()) return srSkip;

    // The old target, seen through its folder, which the copy then writes into. Its size counts
    // also for a read-only target (the file stays in place until the new one is complete, so its
    // read-only attribute is never taken away beforehand).
    hostfs::BeforeChange("copy", targetPath);
    const hostfs::EntryFolder folder(targetPath);
    const hostfs::ExistingTarget old = hostfs::LookAtTarget(folder);
    const std::int64_t oldSize = old.exists ? old.size : 0;
    // A copy made ahead for a new target does not replace a file that appeared under the name
    // since: that is done by a copy made now, the ordinary way. A replacement made ahead was
    // flushed by its worker; it is used only while its source is still the file it read, under
    // the path of this row.
    if (ready && ((old.exists && !ready->flushed) ||
                  (ready->flushed && (ready->source != sourcePath || !hostfs::PreparedSourceUnchanged(*ready))))) {
        ready = nullptr;
        if (!openSource()) return srSkip;
    }

    if (!f->IgnoreTargetSpace.Checked()) {
        const std::int64_t freeSpace = app->TargetFreeSpace;
        if (!(freeSpace == -1 || freeSpace >= Size || freeSpace > Size - oldSize)) {
            // The drive is the mount that holds the target, named by its mount point.
            const std::string drive = DriveRootOf(TargetFolder);
            const int answer =
                ReportError("Target Drive \"" + drive + "\" Does Not Have Enough Available Space!", ecDiskFull);
            return answer == mrYes ? srEndFolder : srAbort;
        }
    }

    // A read-only target is replaced only when the Read Only filter is checked; otherwise it
    // cannot be written, whoever runs the program.
    if (old.exists && old.read_only && !f->CheckReadOnly.Checked()) {
        ReportCopyFailure("Could Not Write File:", targetPath, EACCES);
        return srSkip;
    }

    f->FileGauge.Progress = 0;
    f->SkipFileButton.Tag = 0;
    f->SkipFileButton.Enabled = true;

    enum class Ended { None, Stopped, Skipped, Failed };
    // What the step callback reads and sets, behind one reference: a callback that holds no
    // more than that is kept without an allocation of its own (one per copied file).
    struct Steps {
        TMainSyncForm* f;
        std::int64_t size;
        Ended ended;
    } steps{f, Size, Ended::None};
    Ended& ended = steps.ended;
    auto progress = [&steps](std::int64_t done) -> bool {
        try {
            steps.f->FileGauge.Progress = GaugePercent(done, steps.size);
            if (TheApp->FolderBytesTotal > 0) ShowFolderProgress(done);
            // A stop that arrives with the last byte written lets this file complete.
            if (StopRequested() > 0 && done != steps.size) {
                steps.ended = Ended::Stopped;
                return false;
            }
            if (steps.f->SkipFileButton.Tag == 1) {
                steps.ended = Ended::Skipped;
                return false;
            }
            return true;
        } catch (...) {
            steps.ended = Ended::Failed;
            return false;
        }
    };

    hostfs::CopyResult copied;
    try {
        copied = ready ? hostfs::FinishPreparedCopy(*ready, folder, CopyBufferSize, progress, old.exists)
                       : hostfs::SafeCopyFile(*own, folder, old, CopyBufferSize, progress);
    } catch (...) {
        ended = Ended::Failed;
        copied.outcome = hostfs::CopyOutcome::Stopped;
    }
    f->SkipFileButton.Enabled = false;

    int result = srDone;
    switch (copied.outcome) {
        case hostfs::CopyOutcome::Done:
            result = srDone;
            break;
        case hostfs::CopyOutcome::Stopped:
            if (ended == Ended::Skipped) {
                ReportCopyFailure("User Skipped File:", sourcePath);
                result = srSkip;
            } else {
                result = srAbort;  // a stop, or a failure raised inside the copy
            }
            break;
        case hostfs::CopyOutcome::ReadError:
            ReportCopyFailure("Could Not Read File:", sourcePath, copied.error);
            result = srSkip;
            break;
        case hostfs::CopyOutcome::WriteError:
            // Also a full disk: the old target is as it was, the row is not counted.
            ReportCopyFailure("Could Not Write File:", targetPath, copied.error);
            // A target folder swapped for a link: nothing went through it.
            if (hostfs::IsNotAFolderError(copied.error)) ReportNotAFolder(TargetFolder);
            result = srSkip;
            break;
    }

    if (result == srDone) {
        int bits = Attr & (hostfs::kAttrReadOnly | hostfs::kAttrArchive);
        if (app->ResetArchiveFlag) bits &= ~hostfs::kAttrArchive;
        // A fresh copy already reads as archive and writable (it has the source's permission
        // bits and no archive record): only other attributes need writing.
        if (bits != hostfs::kAttrArchive) hostfs::SetAttributes(targetPath, bits);
        // The source is marked as synchronized: only its archive bit changes, whatever else was
        // changed on it since it was listed.
        if (app->ResetArchiveFlag) hostfs::RemoveAttributes(sourcePath, hostfs::kAttrArchive);
    }
    return result;
}

// --------------------------------------------------------------------------- the access probe

int CheckFileAccess(const std::string& Path, int Access) {
    const int h = OpenExistingFile(Path, Access);
    if (h >= 0) {
        CloseFileHandle(h);
        return 0;
    }
    TMainSyncForm* f = MainSyncForm;
    const std::string name = hostfs::BaseName(Path);

    // The program's own logs and executable are answered with the default, without a
    // question; only the files themselves (in the program folder), not any file of that name.
    bool own = false;
    if (f) {
        const std::string upper = UpperAscii(name);
        const std::string programFolder = hostfs::ProgramFolder();
        const std::string folder = hostfs::ParentFolder(Path);
        const bool inProgramFolder = !folder.empty() && (folder == programFolder || folder + "/" == programFolder);
        const std::string exeName = hostfs::ProgramFileName();
        const bool isLog = inProgramFolder && ((!f->LogFileName.Text().empty() &&
                                                upper == UpperAscii(hostfs::BaseName(f->LogFileName.Text()))) ||
                                               (!f->PreReportFileName.Text().empty() &&
                                                upper == UpperAscii(hostfs::BaseName(f->PreReportFileName.Text()))));
        std::string exeFolder;
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) exeFolder = hostfs::ParentFolder(std::string(buf, static_cast<std::size_t>(n)));
        const bool isExe = !exeName.empty() && upper == UpperAscii(exeName) && !exeFolder.empty() &&
                           (folder == exeFolder || folder + "/" == exeFolder);
        own = isLog || isExe;
    }

    int answer;
    if (own && f->DisplayMessages) {
        const bool was = f->DisplayMessages->Checked.get();
        f->DisplayMessages->Checked = false;
        try {
            answer = ReportError(PadMessage26("File Access Error:") + Path, ecFileNotFound);
        } catch (...) {
            f->DisplayMessages->Checked = was;
            throw;
        }
        f->DisplayMessages->Checked = was;
    } else {
        answer = ReportError(PadMessage26("File Access Error:") + Path, ecFileNotFound);
    }
    const bool abort = answer == mrAbort;
    WriteLog("File Access Error: " + name + " - " + (abort ? "Abort" : "Ignore") + " was selected.", lkError);
    return abort ? srAbort : srIgnored;
}
