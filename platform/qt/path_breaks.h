// Text that names paths, laid out so that no line breaks inside a path: a word joiner after
// each "/" and a no-break space for a blank within a path. A path is a word that begins with
// "/", with the words after it that carry its further parts ("/data/Reports 2026/Final").
// For what a person reads (a question's label, a printout), never for what is copied.
#pragma once

#include <QString>

namespace qtb {

QString PathsKeptWhole(const QString& text);

}  // namespace qtb
