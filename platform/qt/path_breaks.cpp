#include "platform/qt/path_breaks.h"

namespace qtb {

QString PathsKeptWhole(const QString& text) {
    const QChar joiner(0x2060), noBreakSpace(0x00A0);
    auto blank = [](QChar c) { return c == ' ' || c == '\t' || c == '\n'; };
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const bool wordStart = i == 0 || blank(text[i - 1]);
        if (!wordStart || text[i] != '/') {
            out += text[i++];
            continue;
        }
        // The path: up to a blank, and on past a space while the next word carries a "/" and
        // does not begin one of its own.
        while (i < n) {
            if (text[i] == ' ') {
                qsizetype next = i + 1;
                while (next < n && !blank(text[next])) ++next;
                const QStringView word = QStringView(text).mid(i + 1, next - i - 1);
                if (word.isEmpty() || word.startsWith('/') || !word.contains('/')) break;
                out += noBreakSpace;
                ++i;
                continue;
            }
            if (blank(text[i])) break;
            out += text[i];
            if (text[i] == '/' && i + 1 < n && !blank(text[i + 1])) out += joiner;
            ++i;
        }
    }
    return out;
}

}  // namespace qtb
