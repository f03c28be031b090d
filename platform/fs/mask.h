// File-name masks of the include box and the folder search: '*' is any run of characters, '?'
// one character, letters match without regard to case.
#pragma once

#include <string>

namespace hostfs {

// True when `name` matches `mask`.
// - Case is ignored for the letters A-Z; other bytes must be equal.
// - '?' matches exactly one character (one UTF-8 sequence when the name holds valid UTF-8).
// - A mask ending in ".*" also matches a name without that extension, so "*.*" matches every
//   name, "README" included, and "notes.*" matches "notes".
// - A mask ending in a single "." matches only names without a dot ("*." = no extension).
// - An empty mask (left by a trailing ';' in the include text) and a mask holding '/' match
//   nothing: neither may turn into "every file".
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace hostfs
