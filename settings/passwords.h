// The password scrambler, the storage form of scrambled texts, the password list file and the
// administrator password check.
//
// The scrambler is obfuscation with constants built into the program, not encryption: it only
// keeps a password from being read at a glance. The administrator password is therefore never
// stored scrambled any more but as a salted hash; only the compression password (which has to
// be handed to the zip component) and the batch rows' passwords stay scrambled.
#pragma once

#include <string>

// Reversible and length-preserving; the same constants for every use.
std::string ScrambleText(const std::string& Text);
std::string UnscrambleText(const std::string& Text);

// A scrambled text can hold any byte. The bytes that cannot stand inside a line or a cell
// (CR, LF, TAB, NUL) make the text be stored in an escaped form: a marker followed by the
// bytes in hexadecimal. A text without such bytes is stored as it is, as files always held it.
// iniValue: also escape a text that an INI reader would change (blanks at either end).
std::string EscapeScrambled(const std::string& scrambled, bool iniValue = false);
// Undoes EscapeScrambled; a text without the marker is returned unchanged.
std::string UnescapeScrambled(const std::string& stored);

// The stored (escaped) form of a password and back.
inline std::string StoreScrambled(const std::string& plain, bool iniValue = false) {
    return EscapeScrambled(ScrambleText(plain), iniValue);
}
inline std::string ReadScrambled(const std::string& stored) { return UnscrambleText(UnescapeScrambled(stored)); }

// The stored form of an administrator password ("" for the empty password, which means none):
// two salted hashes with a blank between, one of the text with its letters folded (the tray's
// prompt takes the password without regard to case) and one of the exact text (the password
// change takes the old password only in its exact case). Each hash text begins with "$argon2",
// by which a stored hash is recognised. A form of one hash, written before the folded one was
// kept, is the exact text's: it matches the exact text only, until AdminPasswordUpgraded gives
// the form of two hashes for it, which the next save of the password list writes.
std::string HashAdminPassword(const std::string& plain);
bool IsAdminPasswordHash(const std::string& stored);
// Whether `typed` is the password that `stored` holds: stored is "" (no password: only the
// empty text matches), a stored form as above, or (the master password of older files) the
// plain text. exactCase: letter case counts; otherwise letters match without regard to case
// (ASCII letters: other letters must match exactly).
bool PasswordMatches(const std::string& stored, const std::string& typed, bool exactCase = true);
// The form of two hashes for a form of one hash that `typed` matches exactly; otherwise `stored`.
std::string AdminPasswordUpgraded(const std::string& stored, const std::string& typed);

// The password list "Fernhold.PWL" in the program folder.
std::string PasswordListPath();
struct PasswordListContent {
    std::string compression;  // plain compression password
    std::string adminHash;    // "" or the hash of the administrator password
};
// False when the file does not exist or cannot be read (the caller then keeps what it has).
// An older list's scrambled line 2 is turned into a hash here.
bool ReadPasswordList(const std::string& path, PasswordListContent& out);
// Writes both lines through a temporary file and a rename, owner-only (0600).
bool WritePasswordList(const std::string& path, const PasswordListContent& content);

// The tray prompt's check: `typed` is the current administrator password (held as hashes in
// AdminPassWord's caption) in any mix of letter case, or the master password, when one is
// set, in its exact case.
bool AdminPasswordAccepted(const std::string& typed);
// The old password that Set Administrative Password takes: the administrator password or the
// master password, each in its exact case.
bool AdminOldPasswordAccepted(const std::string& typed);
