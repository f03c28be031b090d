// The notice and countdown dialogs: the replicate notice, the deletion countdown shown before
// unmatched targets are deleted, and the window that shows the optional custom text file.
// Their handlers are members of the dialog classes (ui/forms.h); this header adds the
// helpers that other subsystems call.
#pragma once

#include <string>

class TFileDelTimer;
class TReplicateForm;

// The deletion countdown, made on first use and kept; its handlers are bound.
TFileDelTimer* FileDelTimerDialog();
// The replicate notice, made on first use and kept.
TReplicateForm* ReplicateNoticeDialog();
// The largest deletion-warning length the replicate notice accepts, in seconds.
inline constexpr int kMaxDeleteWarningSeconds = 32767;
