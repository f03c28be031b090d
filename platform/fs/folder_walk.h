// Reading a folder tree's sub-folders ahead for a walk of it in depth-first order.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hostfs {

// What a folders-only search of a folder (FolderSearch::FirstFolder with "*") gives a walk.
struct WalkedFolder {
    std::string name;
    bool is_link = false;  // a link to a folder: never walked into
};

// A walk of a tree asks for one folder's sub-folders at a time, depth first, and can do nothing
// else meanwhile: on a tree of many small folders it spends its time waiting for readings, one
// after the other. While a FolderWalkAhead lives, a few workers of its own read the tree ahead
// of the walk, down the branch it will go into next first, and keep at most a few hundred
// readings that the walk has not taken yet. The walk gets what it would have read itself a
// moment earlier: the same entries in the same order, read as a folders-only search reads them
// (beneath the run's roots, no link followed); a folder not read yet when asked for is read by
// the walk itself. A sub-tree the walk passes over is dropped (PassOver). With folder
// prefetching off (SetFolderPrefetch), every folder is read when asked for.
class FolderWalkAhead {
public:
    FolderWalkAhead();
    ~FolderWalkAhead();  // the workers stop after the folder they read
    FolderWalkAhead(const FolderWalkAhead&) = delete;
    FolderWalkAhead& operator=(const FolderWalkAhead&) = delete;

    // The sub-folders of `folder` and its links to folders, in the folder's order (nothing when
    // it cannot be read); its real sub-folders are read ahead, the first first.
    std::vector<WalkedFolder> SubFoldersOf(const std::string& folder);
    // A sub-folder given before that the walk does not go into, with all below it.
    void PassOver(const std::string& folder);

    // The path of `name` in `folder`, as the readings ahead are kept by.
    static std::string Below(const std::string& folder, const std::string& name);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<std::thread> workers_;
};

}  // namespace hostfs
