// Printing plain text. The program prints through ThePrinter(); the default sends the text to
// the host's `lp` command, tests install a RecordingPrinter.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace hostshell {

// The reason given when there is no way to print on this host.
inline constexpr const char* kPrinterNotAvailable = "not available";

struct PrintResult {
    bool ok = false;
    std::string reason;  // why it failed; empty on success
};

class Printer {
public:
    virtual ~Printer() = default;
    // Prints one document: `lines` in order, each ending a line of the printout.
    virtual PrintResult Print(const std::string& title, const std::vector<std::string>& lines) = 0;
};

// Keeps every document it is given; answers with `result` (success unless set otherwise).
class RecordingPrinter : public Printer {
public:
    struct Document {
        std::string title;
        std::vector<std::string> lines;
    };
    PrintResult Print(const std::string& title, const std::vector<std::string>& lines) override;

    std::vector<Document> documents;
    PrintResult result{true, {}};
};

// Pipes the text to `lp` (found on $PATH when printing, started without a shell) with the
// title as the job's name; waits for lp to take the job and reports its complaint when it
// refuses one. Without lp the result is kPrinterNotAvailable.
class LpPrinter : public Printer {
public:
    PrintResult Print(const std::string& title, const std::vector<std::string>& lines) override;
};

// The printer every part of the program uses; an LpPrinter until replaced.
Printer& ThePrinter();
// Installs `printer` (nullptr: a fresh LpPrinter) and returns the previous one. Replace it only
// while no other thread prints (at start-up, or in a test's set-up).
std::unique_ptr<Printer> ReplacePrinter(std::unique_ptr<Printer> printer);

}  // namespace hostshell
