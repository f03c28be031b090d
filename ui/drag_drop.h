// Drag and drop on the Folder Selection page. The source folder tree or the selected source
// files dropped on the target file list synchronize the pair or just those files; what decides
// between a plain synchronization, an expansion and a compression is below, apart from the
// window so that it can be read (and tested) as the table it is.
#pragma once

#include <string>

// What the drop sees of the two sides and of the compression options.
struct DropSides {
    bool sourceRed = false, targetRed = false;          // the file list is in archive view
    bool sourceChecked = false, sourceEnabled = false;  // its View Compressed box; enabled: the folder has an archive
    bool targetChecked = false, targetEnabled = false;
    bool useCompression = false;
    int compressExpand = 0;  // 0 Compress Target, 1 Expand Source
};

// What the drop does before it asks: the mode word of the question and the settings made.
struct DropMode {
    enum Set { Keep, On, Off };
    int row = 10;                 // the first row of the decision that applied (1..10)
    std::string mode;             // "EXPAND", "COMPRESS" or "Synchronize"
    Set useCompression = Keep;
    int compressExpand = -1;      // -1 keeps it
    Set sourceView = Keep, targetView = Keep;
    bool drawTargetRed = false;
};

inline constexpr int kCompressTarget = 0;
inline constexpr int kExpandSource = 1;

// The first row that applies (both lists red is refused before this is asked).
DropMode DecideDropMode(const DropSides& s);
