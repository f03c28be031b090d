// The clipboard, as plain text. Headless programs and tests keep it in memory; the windowed
// program installs one backed by its toolkit at start-up.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace hostshell {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's contents; false when the clipboard could not be written.
    virtual bool SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
};

// Keeps the text in memory. Safe to use from several threads.
class MemoryClipboard : public Clipboard {
public:
    bool SetText(const std::string& text) override;
    std::string GetText() const override;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The clipboard every part of the program uses; a MemoryClipboard until replaced.
Clipboard& TheClipboard();
// Installs `clipboard` (nullptr: a fresh MemoryClipboard) and returns the previous one. Replace
// it only while no other thread uses the clipboard (at start-up, or in a test's set-up).
std::unique_ptr<Clipboard> ReplaceClipboard(std::unique_ptr<Clipboard> clipboard);

}  // namespace hostshell
