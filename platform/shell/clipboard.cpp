/*
 * An in-memory clipboard guarded by a mutex, and the process-wide slot that holds the clipboard in
 * use, a MemoryClipboard until ReplaceClipboard swaps in another.
 */
#include "platform/shell/clipboard.h"

namespace hostshell {

bool MemoryClipboard::SetText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    // Memory cannot refuse a write, so this always reports success.
    return true;
}

std::string MemoryClipboard::GetText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

namespace {
std::unique_ptr<Clipboard>& Slot() {
    static std::unique_ptr<Clipboard> clipboard = std::make_unique<MemoryClipboard>();
    return clipboard;
}
}  // namespace

Clipboard& TheClipboard() { return *Slot(); }

std::unique_ptr<Clipboard> ReplaceClipboard(std::unique_ptr<Clipboard> clipboard) {
    // Null becomes a fresh MemoryClipboard, so the slot is never empty and TheClipboard can always
    // dereference it.
    if (!clipboard) clipboard = std::make_unique<MemoryClipboard>();
    std::swap(Slot(), clipboard);
    return clipboard;
}

}  // namespace hostshell
