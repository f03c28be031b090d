/*
 * Loads an INI-style file into memory as a preamble of lines before the first header, followed by
 * sections that each keep their raw header and lines. Lines containing '=' are split into a
 * trimmed key and value; all other lines keep only their raw text. Reads find the first section
 * and key whose names match by SameText and otherwise return the caller's default. Writes edit the
 * in-memory lines and set dirty_. UpdateFile writes every line back through a temporary file and a
 * rename, and the destructor calls it while dirty_ is still set.
 */
#include "platform/vcl/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/fs/read_file.h"

namespace vcl {

namespace {

// Only spaces and tabs are stripped, so " a b\t" becomes "a b" and an all-blank string becomes
// empty.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A whole number as the class library's string-to-integer read it: optional sign, decimal
// digits or a hex form ($1F, 0x1F), nothing else.
bool ParseInteger(const std::string& text, long long& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (t[i] == '+' || t[i] == '-') {
        neg = t[i] == '-';
        ++i;
    }
    int base = 10;
    // The hex prefix comes after the sign, so "-$1F" reads as -31.
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", is rejected.
    if (i >= t.size()) return false;
    unsigned long long v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // A value past the positive long long range fails the parse instead of wrapping.
        if (v > 0x7FFFFFFFFFFFFFFFull) return false;
    }
    out = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    return true;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    std::string text;
    loadError_ = hostfs::ReadRegularFile(fileName_, text);
    // After a failed read, preamble_ and sections_ stay empty, so every read returns its default.
    if (loadError_ != 0) return;
    Section* current = nullptr;
    // A byte-order mark written by an editor is no part of the first line.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line is taken even without a trailing '\n'.
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // Dropping '\r' lets files with CRLF line ends parse the same as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            Section s;
            // The name is the trimmed text between '[' and the first ']', or the rest of the line
            // when there is no ']'; "[ Main ] ;x" gives "Main".
            s.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            s.header = line;
            sections_.push_back(std::move(s));
            // current is taken again after each push_back because push_back may move the sections
            // it points into.
            current = &sections_.back();
            continue;
        }
        Line l;
        l.raw = line;
        size_t eq = line.find('=');
        // A line starting with ';' stays keyless even when it contains '='.
        if (eq != std::string::npos && !t.empty() && t.front() != ';') {
            l.key = Trim(line.substr(0, eq));
            l.value = Trim(line.substr(eq + 1));
        }
        (current ? current->lines : preamble_).push_back(std::move(l));
    }
}

TIniFile::~TIniFile() {
    // The destructor ignores the result of UpdateFile.
    if (dirty_) UpdateFile();
}

const TIniFile::Section* TIniFile::Find(const std::string& section) const {
    for (const auto& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

TIniFile::Section* TIniFile::Find(const std::string& section) {
    for (auto& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

const TIniFile::Line* TIniFile::FindKey(const Section& s, const std::string& key) const {
    for (const auto& l : s.lines)
        if (!l.key.empty() && SameText(l.key, key)) return &l;
    return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    const Section* s = Find(section);
    if (!s) return def;
    const Line* l = FindKey(*s, key);
    return l ? l->value : def;
}

long long TIniFile::ReadInteger(const std::string& section, const std::string& key, long long def) const {
    const Section* s = Find(section);
    if (!s) return def;
    const Line* l = FindKey(*s, key);
    long long v;
    // A missing key and a value that fails ParseInteger both return def.
    if (!l || !ParseInteger(l->value, v)) return def;
    return v;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    // Any nonzero integer reads as true; text such as "true" does not parse and so gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // A value is one line: line breaks inside it would make keys of their own.
    std::string v;
    v.reserve(value.size());
    // Each CR or LF becomes a space, so "a\nb" is stored as "a b".
    for (char c : value) v += (c == '\r' || c == '\n') ? ' ' : c;
    Section* s = Find(section);
    if (!s) {
        Section n;
        n.name = section;
        // The new header is built from the name exactly as the caller gave it.
        n.header = "[" + section + "]";
        sections_.push_back(std::move(n));
        s = &sections_.back();
    }
    for (auto& l : s->lines)
        if (!l.key.empty() && SameText(l.key, key)) {
            // Writing an equal value leaves dirty_ unchanged, so an unchanged file is not
            // rewritten. A changed line is rebuilt as key=value, and its original spacing is not
            // kept.
            if (l.value != v) {
                l.value = v;
                l.raw = l.key + "=" + v;
                dirty_ = true;
            }
            return;
        }
    Line l;
    l.key = key;
    l.value = v;
    l.raw = key + "=" + v;
    // Keep new keys before trailing blank lines of the section.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && Trim((pos - 1)->raw).empty() && (pos - 1)->key.empty()) --pos;
    s->lines.insert(pos, std::move(l));
    dirty_ = true;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
    // std::to_string gives plain decimal, which ParseInteger reads back.
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    const Section* s = Find(section);
    return s && FindKey(*s, key);
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
    keys.Clear();
    if (const Section* s = Find(section))
        for (const auto& l : s->lines)
            if (!l.key.empty()) keys.Add(l.key);
}

void TIniFile::ReadSectionValues(const std::string& section, TStringList& lines) const {
    lines.Clear();
    if (const Section* s = Find(section))
        for (const auto& l : s->lines)
            if (!l.key.empty()) lines.Add(l.key + "=" + l.value);
}

void TIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    for (const auto& s : sections_) sections.Add(s.name);
}

void TIniFile::EraseSection(const std::string& section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (SameText(it->name, section)) {
            // Only the first matching section is removed, together with its comments.
            sections_.erase(it);
            dirty_ = true;
            return;
        }
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    Section* s = Find(section);
    if (!s) return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (!it->key.empty() && SameText(it->key, key)) {
            // Only the first matching key is removed.
            s->lines.erase(it);
            dirty_ = true;
            return;
        }
}

bool TIniFile::UpdateFile() {
    std::string out;
    // Every line is written with CRLF, and a byte-order mark skipped on load is not written back.
    for (const auto& l : preamble_) out += l.raw + "\r\n";
    for (const auto& s : sections_) {
        out += s.header + "\r\n";
        for (const auto& l : s.lines) out += l.raw + "\r\n";
    }
    // Through a temporary file and a rename, so a failed write never leaves half a file.
    mode_t mode = CreateMode;
    struct stat st{};
    // An existing file keeps its permission bits; CreateMode applies only when the file is new.
    if (::stat(fileName_.c_str(), &st) == 0) mode = st.st_mode & 07777;
    std::random_device rd;
    std::string tmp = fileName_ + ".tmp" + std::to_string(rd() % 1000000);
    // O_EXCL makes the call fail when the temporary name already exists, and UpdateFile then
    // returns false.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    size_t done = 0;
    bool ok = true;
    while (done < out.size()) {
        ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried, and a short write continues from done.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // On disk before the rename, so a power loss leaves the old file or the new one.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    // On any failure the temporary file is removed and dirty_ stays set, so the destructor tries
    // the write again.
    if (!ok || ::rename(tmp.c_str(), fileName_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace vcl
