// Printing in the windowed program: the print dialog chooses the printer (or a PDF file when
// no printer is set up), and the program's printouts are drawn onto that choice.
//   qtb::PrintTarget(): the printer the dialog sets up and printing uses (made on first use).
//   qtb::ChoosePrinter(parent, caption, run): the print dialog for it, run by `run` (the
//   answerer runs it inside our loop); true when a person chose to print.
//   qtb::QtPrinter: prints lines of text onto PrintTarget(), in the report lists' font,
//   breaking pages, with tab stops every eight characters.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/shell/printer.h"

class QDialog;
class QPrinter;
class QTextDocument;
class QWidget;

namespace qtb {

QPrinter& PrintTarget();
// Where a printout goes when no printer is set up: a PDF file in the home folder.
std::string DefaultPdfFile();
bool ChoosePrinter(QWidget* parent, const std::string& caption, const std::function<int(QDialog*)>& run);

// The lines as the printout lays them out: the report lists' font, tab stops every eight
// characters, long lines broken at a blank or a tab and never inside a path that fits a line.
void FillPrintout(QTextDocument& doc, const std::vector<std::string>& lines);

class QtPrinter : public hostshell::Printer {
public:
    hostshell::PrintResult Print(const std::string& title, const std::vector<std::string>& lines) override;
};

}  // namespace qtb
