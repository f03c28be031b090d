// INI-style settings files: sections of key=value lines.
//
// A missing file, section or key reads the default, and so does a file that is no regular file
// (it is never opened in a way that can block); a byte-order mark is read past; of a key given
// twice in a section the first one counts; a value that is not a whole number reads the
// default of an integer or Boolean key. Writes update the file in place and keep every key
// they do not touch; the file is written back (through a temporary file and a rename) by
// UpdateFile, or at destruction when something changed.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/core.h"
#include "platform/vcl/strings.h"

namespace vcl {

class TIniFile : public TObject {
public:
    explicit TIniFile(std::string fileName);
    ~TIniFile() override;
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, long long value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    void ReadSection(const std::string& section, TStringList& keys) const;
    void ReadSectionValues(const std::string& section, TStringList& lines) const;  // "key=value"
    void ReadSections(TStringList& sections) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

    // Why the file could not be read when it was made (an errno of hostfs::ReadRegularFile: a
    // missing file, a folder, a FIFO or device, which are never opened for reading as a file);
    // 0 when it was read. Such a file reads as empty.
    int LoadError() const { return loadError_; }

    // Writes pending changes; false when the file could not be written.
    bool UpdateFile();
    // Mode of a newly created file (e.g. 0600 for files that hold secrets).
    unsigned CreateMode = 0644;

private:
    struct Line {
        std::string raw;      // kept as read for lines that are not key=value
        std::string key;      // empty for comments/blank lines
        std::string value;
    };
    struct Section {
        std::string name;
        std::string header;   // original header line
        std::vector<Line> lines;
    };
    const Section* Find(const std::string& section) const;
    Section* Find(const std::string& section);
    const Line* FindKey(const Section& s, const std::string& key) const;

    std::string fileName_;
    std::vector<Line> preamble_;
    std::vector<Section> sections_;
    bool dirty_ = false;
    int loadError_ = 0;
};

}  // namespace vcl
