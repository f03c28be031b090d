#include "platform/qt/qt_printer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <QTextOption>
#include <memory>

#include "platform/qt/path_breaks.h"

namespace qtb {

QPrinter& PrintTarget() {
    static std::unique_ptr<QPrinter> printer;
    if (!printer) printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer;
}

std::string DefaultPdfFile() { return QDir(QDir::homePath()).filePath("Fernhold Report List.pdf").toStdString(); }

bool ChoosePrinter(QWidget* parent, const std::string& caption, const std::function<int(QDialog*)>& run) {
    QPrinter& printer = PrintTarget();
    // Without a printer the dialog offers its print-to-file choice, already chosen.
    if (QPrinterInfo::availablePrinterNames().isEmpty() &&
        (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(DefaultPdfFile()));
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (!caption.empty()) dialog.setWindowTitle(QString::fromStdString(caption));
    return run(&dialog) == QDialog::Accepted;
}

void FillPrintout(QTextDocument& doc, const std::vector<std::string>& lines) {
    QString text;
    for (const std::string& line : lines) {
        text += QString::fromStdString(line);
        text += QChar('\n');
    }
    // The report lists' own font. A line wider than the page goes on in the next line, where
    // it breaks at a blank or a tab; a path moves there whole (unless it is wider than a line).
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    doc.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QChar(' ')) * 8);
    doc.setDefaultTextOption(option);
    doc.setPlainText(PathsKeptWhole(text));
}

hostshell::PrintResult QtPrinter::Print(const std::string& title, const std::vector<std::string>& lines) {
    hostshell::PrintResult result;
    QPrinter& printer = PrintTarget();
    printer.setDocName(QString::fromStdString(title));
    QTextDocument doc;
    FillPrintout(doc, lines);
    const QString file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    const QDateTime before = QFileInfo(file).lastModified();
    doc.print(&printer);
    if (printer.printerState() == QPrinter::Error) {
        result.reason = "the printer reported an error";
        return result;
    }
    // A file that was not written (a folder that is not there, no right to write) is no printout,
    // also when one of that name was left from before.
    const QFileInfo written(file);
    if (printer.outputFormat() == QPrinter::PdfFormat &&
        (file.isEmpty() || written.size() == 0 || (before.isValid() && written.lastModified() == before))) {
        result.reason = "the file " + file.toStdString() + " could not be written";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace qtb
