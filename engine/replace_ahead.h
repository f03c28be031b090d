// Replacements copied ahead of their folder pair.
//
// A replaced file is flushed to disk before its rename, and one flush waits a few milliseconds
// for the disk. A run that replaces a file here and there across many folders would wait for
// each in turn; flushes made side by side share the journal's commits. So once a run has met a
// replacement, a scout thread looks at the next few pairs of the queue (of the same batch item)
// for files whose source is newer than the target, and the copy-ahead workers copy and flush
// them into unnamed files in their target folders. Nothing of that can be seen: when a row's
// turn comes, the copy (engine/copy.cpp) runs every check of its own in its order and only then
// renames a prepared copy over the old file, and only while the source is still the file that
// was read; a copy that no row takes is let go without a trace when its pair is done.
//
// The scout guesses: it applies no filter and no comparison rule of the run. What it prepares
// beyond what the rows take is only work lost; what it misses is copied by the row itself. So
// it rests once as many passes in a row as it looks ahead have met no replacement (one changed
// file must not have the rest of a big tree looked at twice), until a pass meets one again.
#pragma once

#include <memory>
#include <string>

namespace hostfs {
class AheadJob;
}

// Lives for one processing of the folder-pair queue (folder_queue.cpp), on the run's thread.
class ReplaceAhead {
public:
    ReplaceAhead();
    ~ReplaceAhead();
    ReplaceAhead(const ReplaceAhead&) = delete;
    ReplaceAhead& operator=(const ReplaceAhead&) = delete;

    // A pair was taken from the queue: what was prepared for earlier pairs is let go, finished
    // looks are handed to the workers, and the next pairs up to the next batch marker are looked
    // at (once a replacement was met).
    void PairTaken();
    // The end of a batch item: nothing is prepared beyond it until the next item meets a
    // replacement of its own (its options may differ).
    void ItemEnded();

    // The one of the current processing, or null.
    static ReplaceAhead* Current();

    // A folder pass met a replacement that it may copy ahead.
    void Wanted() {
        wanted_ = true;
        metSincePair_ = true;
    }
    // The prepared copy of the target file `target_path` (folder joined with the name), taken
    // out; null when there is none.
    std::shared_ptr<hostfs::AheadJob> Take(const std::string& target_path);
    // Whether such a copy waits for `target_path` (in the current pair).
    bool Has(const std::string& target_path) const;

    // How many pairs the scouts of this process were asked to look at, for tests.
    static long long PairsAskedInAll();

private:
    struct State;
    void Harvest();
    std::unique_ptr<State> s_;
    bool wanted_ = false;
    bool metSincePair_ = false;  // the pass since the last pair taken met a replacement
    int passesWithout_ = 0;      // passes in a row that met none
};
