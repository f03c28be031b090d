// Batch rows for the batch list and batch item tests.
#pragma once

#include <string>

#include "settings/batch_lists.h"
#include "settings/passwords.h"

namespace batchtest {

// A complete row as the builder writes it: every option written, neutral values.
inline BatchRow FullRow(int number, const std::string& source, const std::string& target) {
    BatchRow r(kBatchColumns);
    r[bcRowNumber] = std::to_string(number);
    r[bcSource] = source;
    r[bcDirection] = ">";
    r[bcTarget] = target;
    r[bcAttrMask] = "160";  // Archive + Normal
    r[bcDateMode] = "3";
    r[bcDateFrom] = "01/01/97";  // stale: only mode 1 reads them
    r[bcDateTo] = "12/31/97";
    r[bcPastDays] = "5";
    r[bcIncludeSub] = "0";
    r[bcUseCompression] = "0";
    r[bcUpdateFiles] = "-1";
    r[bcAddFiles] = "-1";
    r[bcIncludeMasks] = "*.*";
    r[bcExclusions] = "";
    r[bcMaxSize] = "0";
    r[bcMinSize] = "0";
    r[bcCreateSubFolder] = "0";
    r[bcResetArchive] = "0";
    r[bcUseLogFile] = "-1";
    r[bcLogOverwrite] = "0";
    r[bcLogName] = "Fernhold.Log";
    r[bcPreDelete] = "0";
    r[bcReplicate] = "0";
    r[bcWarnSeconds] = "0";
    r[bcDeleteUnmatched] = "0";
    r[bcCompressExpand] = "0";
    r[bcCompressionSpeed] = "1";
    r[bcPassword] = "";
    r[bcFormatMarker] = "2";
    return r;
}

// A password of printable characters whose scrambled form holds the byte `b`.
inline std::string PasswordScramblingTo(char b) {
    for (int len = 1; len <= 4; ++len)
        for (int i = 0; i < 95 * 95 * 95; ++i) {
            std::string p = "pw";
            for (int k = 0, v = i; k < len; ++k, v /= 95) p += static_cast<char>(' ' + v % 95);
            if (ScrambleText(p).find(b) != std::string::npos) return p;
        }
    return {};
}

inline std::string Line(const BatchRow& row) {
    std::string s;
    for (const auto& c : row) s += c + "\t";
    return s;
}

}  // namespace batchtest
