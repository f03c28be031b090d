#include "settings/passwords.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>

#include "platform/fs/program_folder.h"
#include "platform/fs/read_file.h"
#include "settings/config.h"
#include "ui/app.h"

using namespace vcl;

namespace {

// Only bits 8 to 15 of the running key reach the output, so these three numbers are the
// whole secret of the scrambler; they must never change or stored passwords become garbage.
constexpr std::uint32_t kScrambleStart = 0xC35A;
constexpr std::uint32_t kScrambleAdd1 = 0x3E29;
constexpr std::uint32_t kScrambleAdd2 = 0x71B5;

std::string Scramble(const std::string& in, bool forward) {
    std::uint32_t key = kScrambleStart;
    std::string out(in.size(), '\0');
    for (size_t i = 0; i < in.size(); ++i) {
        auto b = static_cast<std::uint8_t>(in[i]);
        auto o = static_cast<std::uint8_t>(b ^ static_cast<std::uint8_t>(key >> 8));
        out[i] = static_cast<char>(o);
        // The key always grows by the scrambled byte: the output here, the input when undoing.
        key += static_cast<std::uint32_t>(forward ? o : b) + kScrambleAdd1 + kScrambleAdd2;
    }
    return out;
}

// Chosen so that no line of an older file is likely to begin with it by chance.
const std::string kEscapeMarker = "~FHX~";

bool Forbidden(char c) { return c == '\r' || c == '\n' || c == '\t' || c == '\0'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Argon2id with 19 MiB and two passes: the commonly recommended floor, cheap enough for a
// prompt that is answered interactively.
constexpr unsigned long long kHashOps = 2;
constexpr size_t kHashMemory = 19u * 1024u * 1024u;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Splits the file text into its first two lines (CR LF, or a bare LF, ends a line).
void FirstTwoLines(const std::string& text, std::string& l1, std::string& l2) {
    size_t pos = 0;
    auto next = [&](std::string& line) {
        if (pos >= text.size()) return;
        size_t e = text.find('\n', pos);
        line = text.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos = e == std::string::npos ? text.size() : e + 1;
    };
    next(l1);
    next(l2);
}

}  // namespace

std::string ScrambleText(const std::string& Text) { return Scramble(Text, true); }
std::string UnscrambleText(const std::string& Text) { return Scramble(Text, false); }

std::string EscapeScrambled(const std::string& scrambled, bool iniValue) {
    bool need = scrambled.compare(0, kEscapeMarker.size(), kEscapeMarker) == 0;
    for (char c : scrambled)
        if (Forbidden(c)) need = true;
    if (iniValue && !scrambled.empty() && (scrambled.front() == ' ' || scrambled.back() == ' ')) need = true;
    if (!need) return scrambled;
    static const char* digits = "0123456789ABCDEF";
    std::string out = kEscapeMarker;
    for (char c : scrambled) {
        auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string UnescapeScrambled(const std::string& stored) {
    if (stored.compare(0, kEscapeMarker.size(), kEscapeMarker) != 0) return stored;
    std::string hex = stored.substr(kEscapeMarker.size());
    if (hex.size() % 2 != 0) return stored;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int h = HexValue(hex[i]), l = HexValue(hex[i + 1]);
        if (h < 0 || l < 0) return stored;
        out += static_cast<char>(h * 16 + l);
    }
    return out;
}

namespace {

std::string HashText(const std::string& plain) {
    if (!SodiumReady()) throw std::runtime_error("The password hash is not available.");
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.data(), plain.size(), kHashOps, kHashMemory) != 0)
        throw std::runtime_error("The password hash could not be computed.");
    return std::string(out);
}

// A hash carries its own costs, and the list it comes from is outside input: only the costs
// this program writes are computed, so a line asking for a gigabyte or endless passes holds no
// password instead of holding the prompt.
bool HashOfOwnCosts(const std::string& hash) {
    static const std::string own = "$argon2id$v=19$m=" + std::to_string(kHashMemory / 1024) +
                                   ",t=" + std::to_string(kHashOps) + ",p=1$";
    return hash.size() > own.size() && hash.compare(0, own.size(), own) == 0;
}

bool HashHolds(const std::string& hash, const std::string& text) {
    return SodiumReady() && HashOfOwnCosts(hash) &&
           crypto_pwhash_str_verify(hash.c_str(), text.data(), text.size()) == 0;
}

// The folded text's hash ("" in a form of one hash) and the exact text's hash of a stored form.
void SplitAdminHash(const std::string& stored, std::string& folded, std::string& exact) {
    const size_t blank = stored.find(' ');
    folded = blank == std::string::npos ? std::string() : stored.substr(0, blank);
    exact = blank == std::string::npos ? stored : stored.substr(blank + 1);
}

std::string FoldedPassword(const std::string& plain) { return FoldCase(plain); }

}  // namespace

std::string HashAdminPassword(const std::string& plain) {
    if (plain.empty()) return {};
    std::string folded = FoldedPassword(plain);
    std::string stored = HashText(folded) + " " + HashText(plain);
    sodium_memzero(folded.data(), folded.size());
    return stored;
}

bool IsAdminPasswordHash(const std::string& stored) { return stored.rfind("$argon2", 0) == 0; }

bool PasswordMatches(const std::string& stored, const std::string& typed, bool exactCase) {
    if (stored.empty()) return typed.empty();
    if (!IsAdminPasswordHash(stored)) return exactCase ? stored == typed : SameText(stored, typed);
    std::string folded, exact;
    SplitAdminHash(stored, folded, exact);
    if (exactCase || folded.empty()) return HashHolds(exact, typed);
    std::string typedFolded = FoldedPassword(typed);
    const bool holds = HashHolds(folded, typedFolded);
    sodium_memzero(typedFolded.data(), typedFolded.size());
    return holds;
}

std::string AdminPasswordUpgraded(const std::string& stored, const std::string& typed) {
    if (!IsAdminPasswordHash(stored) || stored.find(' ') != std::string::npos) return stored;
    if (!HashHolds(stored, typed)) return stored;
    std::string folded = FoldedPassword(typed);
    std::string upgraded = HashText(folded) + " " + stored;
    sodium_memzero(folded.data(), folded.size());
    return upgraded;
}

std::string PasswordListPath() { return ProgramFolderPath() + "Fernhold.PWL"; }

bool ReadPasswordList(const std::string& path, PasswordListContent& out) {
    std::string text;
    if (hostfs::ReadRegularFile(path, text) != 0) return false;
    std::string l1, l2;
    FirstTwoLines(text, l1, l2);
    out.compression = ReadScrambled(l1);
    if (IsAdminPasswordHash(l2)) {
        out.adminHash = l2;
    } else {
        // An older list: the scrambled password becomes a hash now and is saved as one next time.
        std::string plain = ReadScrambled(l2);
        out.adminHash = HashAdminPassword(plain);
        sodium_memzero(plain.data(), plain.size());
    }
    return true;
}

bool WritePasswordList(const std::string& path, const PasswordListContent& content) {
    std::string text = StoreScrambled(content.compression) + "\r\n" + content.adminHash + "\r\n";
    std::random_device rd;
    std::string tmp = path + ".tmp" + std::to_string(rd() % 1000000);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    bool ok = true;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    sodium_memzero(text.data(), text.size());
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

namespace {

bool AdminAccepts(const std::string& typed, bool exactCase) {
    if (!TheApp || !MainSyncForm) return false;
    const std::string stored = MainSyncForm->AdminPassWord.Caption.get();
    if (PasswordMatches(stored, typed, exactCase)) {
        // A list written before the folded hash was kept gets it now that the exact text was
        // typed; it is written with the list's next save.
        MainSyncForm->AdminPassWord.Caption = AdminPasswordUpgraded(stored, typed);
        return true;
    }
    return !TheApp->MasterPassword.empty() && PasswordMatches(TheApp->MasterPassword, typed);
}

}  // namespace

bool AdminPasswordAccepted(const std::string& typed) { return AdminAccepts(typed, /*exactCase=*/false); }

bool AdminOldPasswordAccepted(const std::string& typed) { return AdminAccepts(typed, /*exactCase=*/true); }

// ---- the Compression page's and the Ovra Options page's password commands

namespace {

const char* const kWrongOldPassword = "Sorry, I do not recognize that Old Password.\nPlease try again.";

// Shows the password dialog until it is cancelled or `accept` takes the old password; returns
// the new password through `newPassword`.
bool AskPasswordChange(const std::function<bool(const std::string&)>& accept, std::string& newPassword) {
    TPassWordCheckForm* dlg = TheApp->PassWordCheck();
    for (;;) {
        dlg->OldPassword.SetText("");
        dlg->NewPassword.SetText("");
        if (dlg->ShowModal() != mrOk) return false;
        if (accept(dlg->OldPassword.Text())) {
            newPassword = dlg->NewPassword.Text();
            dlg->OldPassword.SetText("");
            dlg->NewPassword.SetText("");
            return true;
        }
        MessageDlg(kWrongOldPassword, mtInformation, mbOK);
    }
}

bool WriteCurrentPasswords() {
    PasswordListContent c;
    c.compression = MainSyncForm->PassWordName.Text();
    c.adminHash = MainSyncForm->AdminPassWord.Caption.get();
    return WritePasswordList(PasswordListPath(), c);
}

}  // namespace

void TMainSyncForm::SavePasswordClick(TObject*) {
    // A failed write leaves the button enabled, so the unsaved state stays visible.
    if (WriteCurrentPasswords()) SavePassword.Enabled = false;
}

void TMainSyncForm::PassWordNameChange(TObject*) {
    MarkBatchRowChanged();
    SavePassword.Enabled = true;
}

void TMainSyncForm::ChgPassWordButtonClick(TObject*) {
    std::string newPassword;
    const std::string current = PassWordName.Text();
    if (!AskPasswordChange([&](const std::string& old) { return old == current; }, newPassword)) return;
    PassWordName.SetText(newPassword);
}

void TMainSyncForm::SetAdminPWClick(TObject*) {
    std::string newPassword;
    if (!AskPasswordChange(AdminOldPasswordAccepted, newPassword)) return;
    AdminPassWord.Caption = HashAdminPassword(newPassword);
    sodium_memzero(newPassword.data(), newPassword.size());
    Application->ProcessMessages();
    WriteCurrentPasswords();
}
