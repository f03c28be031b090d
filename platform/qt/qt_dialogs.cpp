#include "platform/qt/qt_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>

#include "platform/qt/binder.h"
#include "platform/qt/path_breaks.h"
#include "platform/qt/qt_printer.h"

using namespace vcl;

namespace qtb {

namespace {

QWidget* ActiveParent() {
    auto& modal = ModalForms();
    for (auto it = modal.rbegin(); it != modal.rend(); ++it)
        if (QWidget* w = WindowOf(*it)) return w;
    QWidget* a = QApplication::activeWindow();
    return a;
}

std::function<void(QDialog*)>& ShownHook() {
    static std::function<void(QDialog*)> hook;
    return hook;
}

// Runs our loop (timers, posts, Qt's input) until the dialog is done.
int RunInOurLoop(QDialog* dialog) {
    QPointer<QDialog> d(dialog);
    bool done = false;
    int result = 0;
    QObject::connect(dialog, &QDialog::finished, dialog, [&](int r) {
        done = true;
        result = r;
    });
    dialog->open();
    // The keys go to the question: window managers give a new window the focus only by their
    // own rules.
    dialog->raise();
    dialog->activateWindow();
    if (ShownHook()) ShownHook()(dialog);
    while (!done && d) {
        Loop().ProcessMessages();
        if (done || !d) break;
        Loop().WaitForWork(50);
    }
    WindowsMayComeForward();
    return result;
}

// Room a window frame takes beside its title: its icon and its three buttons.
constexpr int kTitleFrameButtons = 120;


struct ButtonMap {
    TMsgDlgBtn ours;
    QMessageBox::StandardButton qt;
    int result;
};
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
    {mbHelp, QMessageBox::Help, mrNone},
};

int ShowMessage(const DialogRequest& r) {
    QMessageBox box(ActiveParent());
    box.setWindowTitle(QString::fromStdString(r.caption.empty() ? Application->Title.get() : r.caption));
    // Texts may end their lines with a carriage return alone, which a label does not break at.
    QString text = QString::fromStdString(r.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    box.setText(text);
    switch (r.type) {
        case mtWarning: box.setIcon(QMessageBox::Warning); break;
        case mtError: box.setIcon(QMessageBox::Critical); break;
        case mtConfirmation: box.setIcon(QMessageBox::Question); break;
        case mtInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    TMsgDlgButtons buttons = r.buttons ? r.buttons : mbOK;
    for (const auto& b : kButtons)
        if (buttons & b.ours) {
            QPushButton* qb = box.addButton(b.qt);
            if (b.result == r.defaultAnswer) box.setDefaultButton(qb);
        }
    if (buttons & mbCancel) box.setEscapeButton(QMessageBox::Cancel);
    // As wide as its title, which window managers cut short rather than widen the box for:
    // the title is drawn bold on most frames, beside the frame's buttons.
    QFont title = box.font();
    title.setBold(true);
    const int titleWidth = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleFrameButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // A label breaks a line after any "/" of a path: the text is shown by a label of ours
        // that keeps each path whole (the box's own, hidden, keeps the text as it was asked,
        // for what reads or copies it).
        auto* own = box.findChild<QLabel*>("qt_msgbox_label");
        const int at = own ? grid->indexOf(own) : -1;
        if (at >= 0 && text.contains('/')) {
            int row = 0, column = 0, rows = 1, columns = 1;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            auto* shown = new QLabel(PathsKeptWhole(text), &box);
            shown->setObjectName("MessageText");
            shown->setTextFormat(Qt::PlainText);
            shown->setWordWrap(true);
            // Not selectable: a selection would copy the joiners; Ctrl+C copies the box's text.
            shown->setTextInteractionFlags(Qt::NoTextInteraction);
            shown->setContentsMargins(own->contentsMargins());
            own->hide();
            grid->addWidget(shown, row, column, rows, columns);
        }
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    RunInOurLoop(&box);
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked) return (buttons & mbCancel) ? mrCancel : r.defaultAnswer;
    QMessageBox::StandardButton sb = box.standardButton(clicked);
    for (const auto& b : kButtons)
        if (b.qt == sb) return b.result;
    return r.defaultAnswer;
}

// The patterns of one filter entry as Qt reads them: "*.*" is every file, also one without a dot.
QStringList Patterns(const QString& list) {
    QStringList out;
    for (QString p : list.split(QRegularExpression("[;, ]"), Qt::SkipEmptyParts)) {
        p = p.trimmed();
        if (p == "*.*") p = "*";
        bool known = false;
        for (const QString& q : out) known = known || q.compare(p, Qt::CaseInsensitive) == 0;
        if (!known) out << p;
    }
    return out;
}

bool SamePatterns(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0) return false;
    return true;
}

// A folder picker in which a person may also type a folder that does not exist yet: the
// toolkit's own picker takes only folders that exist ("Directory not found"). A typed name that
// names no entry is the choice, as it stands (relative to the folder shown); whoever asked
// decides whether to make it.
class NewFolderPicker : public QFileDialog {
public:
    NewFolderPicker(QWidget* parent, const QString& caption, const QString& start)
        : QFileDialog(parent, caption, start) {
        setOption(QFileDialog::DontUseNativeDialog, true);  // its accept is this class's
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
        if (auto* name = Typed()) {
            // The dialog greys its button for a name it cannot find; a new name is a choice here.
            connect(name, &QLineEdit::textChanged, this, [this] {
                if (QPushButton* ok = AcceptButton(); ok && !TypedNew().isEmpty()) ok->setEnabled(true);
            });
        }
    }
    QString Chosen() const { return chosen_; }
    void accept() override {
        const QString typed = TypedNew();
        if (typed.isEmpty()) {
            QFileDialog::accept();
            chosen_ = selectedFiles().isEmpty() ? QString() : selectedFiles().front();
            return;
        }
        chosen_ = typed;
        QDialog::accept();
    }

private:
    QLineEdit* Typed() const { return findChild<QLineEdit*>("fileNameEdit"); }
    QPushButton* AcceptButton() const {
        auto* box = findChild<QDialogButtonBox*>("buttonBox");
        return box ? qobject_cast<QPushButton*>(box->buttons().value(0)) : nullptr;
    }
    // The typed name as a path, when it names nothing that exists yet; empty otherwise.
    QString TypedNew() const {
        QLineEdit* name = Typed();
        const QString text = name ? name->text().trimmed() : QString();
        if (text.isEmpty()) return {};
        const QString path = QDir::cleanPath(QDir::isAbsolutePath(text) ? text : directory().absoluteFilePath(text));
        return QFileInfo::exists(path) ? QString() : path;
    }
    QString chosen_;
};

}  // namespace

QStringList NameFilters(const std::string& filter) {
    QStringList out;
    const QStringList parts = QString::fromStdString(filter).split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        const QStringList patterns = Patterns(parts[i + 1]);
        if (patterns.isEmpty()) continue;
        // The parentheses at the end of the text, which Qt reads as the patterns (split at blanks).
        static const QRegularExpression tail(R"(^(.*?)\s*\(([^()]*)\)$)");
        QRegularExpressionMatch m = tail.match(text);
        if (m.hasMatch() && SamePatterns(m.captured(2).split(' ', Qt::SkipEmptyParts), patterns)) {
            out << text;
            continue;
        }
        if (m.hasMatch()) text = m.captured(1);
        if (text.isEmpty()) text = patterns.join(' ');
        out << text + " (" + patterns.join(' ') + ")";
    }
    return out;
}

void SetDialogShownHook(std::function<void(QDialog*)> hook) { ShownHook() = std::move(hook); }

DialogAnswer QtAnswerer::Answer(const DialogRequest& r) {
    DialogAnswer a;
    a.value = r.value;
    switch (r.kind) {
        case DialogRequest::Message:
        case DialogRequest::Error:
            a.result = ShowMessage(r);
            break;
        case DialogRequest::Modal:
            a.letFormRun = true;  // the bound window comes up modal; a person decides
            break;
        case DialogRequest::InputText: {
            QInputDialog d(ActiveParent());
            d.setWindowTitle(QString::fromStdString(r.caption));
            d.setLabelText(QString::fromStdString(r.text));
            d.setTextValue(QString::fromStdString(r.value));
            bool ok = RunInOurLoop(&d) == QDialog::Accepted;
            a.result = ok ? mrOk : mrCancel;
            if (ok) a.value = d.textValue().toStdString();
            break;
        }
        case DialogRequest::PickFolder: {
            if (r.newFolder) {
                NewFolderPicker d(ActiveParent(), QString::fromStdString(r.caption), QString::fromStdString(r.value));
                bool ok = RunInOurLoop(&d) == QDialog::Accepted && !d.Chosen().isEmpty();
                a.result = ok ? mrOk : mrCancel;
                if (ok) a.value = d.Chosen().toStdString();
                break;
            }
            QFileDialog d(ActiveParent(), QString::fromStdString(r.caption), QString::fromStdString(r.value));
            d.setFileMode(QFileDialog::Directory);
            d.setOption(QFileDialog::ShowDirsOnly, true);
            bool ok = RunInOurLoop(&d) == QDialog::Accepted && !d.selectedFiles().isEmpty();
            a.result = ok ? mrOk : mrCancel;
            if (ok) a.value = d.selectedFiles().front().toStdString();
            break;
        }
        case DialogRequest::Print: {
            if (QPrinterInfo::availablePrinterNames().isEmpty()) {
                DialogRequest warning;
                warning.caption = r.caption;
                warning.text = "No printer is set up on this computer. The list can be printed to a PDF file.";
                warning.type = mtWarning;
                warning.buttons = mbOK;
                ShowMessage(warning);
            }
            const bool ok = ChoosePrinter(ActiveParent(), r.caption, [](QDialog* d) { return RunInOurLoop(d); });
            a.result = ok ? mrOk : mrCancel;
            break;
        }
        case DialogRequest::OpenFile:
        case DialogRequest::SaveFile: {
            QFileDialog d(ActiveParent(), QString::fromStdString(r.caption), QString::fromStdString(r.folder));
            d.setAcceptMode(r.kind == DialogRequest::SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            d.setFileMode(r.kind == DialogRequest::SaveFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            // Replacing a file is confirmed by the dialog model, on the name it will really
            // write (with its default extension), and only when its options ask for it.
            d.setOption(QFileDialog::DontConfirmOverwrite, true);
            const QStringList filters = NameFilters(r.filter);
            if (!filters.isEmpty()) d.setNameFilters(filters);
            if (!r.value.empty()) d.selectFile(QString::fromStdString(r.value));
            bool ok = RunInOurLoop(&d) == QDialog::Accepted && !d.selectedFiles().isEmpty();
            a.result = ok ? mrOk : mrCancel;
            if (ok) a.value = d.selectedFiles().front().toStdString();
            break;
        }
    }
    return a;
}

}  // namespace qtb
