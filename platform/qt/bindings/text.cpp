/*
 * Binds the line edit, memo, combo box and drive combo to their models. Each Refresh copies the
 * model into the widget only where the two differ, so an unchanged text is never set again. Typing
 * and choices go back through Act into the model's setters. FillCombo serves both combos and
 * rebuilds a list only when its entries changed.
 */
#include "platform/qt/bindings/text.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <functional>

namespace qtb::bindings {

namespace {

// Rebuilds the entries only when the count or any text differs. An editable combo's typed text is
// saved before the clear and put back after it, because clearing empties it.
void FillCombo(QComboBox* w, const TStringList& items) {
    bool same = w->count() == items.Count();
    for (int i = 0; same && i < items.Count(); ++i) same = w->itemText(i) == Q(items[i]);
    if (same) return;
    QString text = w->isEditable() ? w->currentText() : QString();
    w->clear();
    for (int i = 0; i < items.Count(); ++i) w->addItem(Q(items[i]));
    if (w->isEditable()) w->setEditText(text);
}

// The drop-down list of a combo box coming up, as its popup window shows.
class DropDownFilter : public QObject {
public:
    DropDownFilter(std::function<void()> opened, QObject* parent) : QObject(parent), opened_(std::move(opened)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // The event is never consumed, so the popup still shows; each showing calls the callback
        // once.
        if (e->type() == QEvent::Show) opened_();
        return false;
    }

private:
    std::function<void()> opened_;
};

}  // namespace

EditBinding::EditBinding(TEdit* e, QLineEdit* w) : ControlBinding(e, w), edit(e) {
    // `textEdited` comes from typing only, never from setText.
    QObject::connect(w, &QLineEdit::textEdited, w, [this](const QString& t) {
        Act(this, [this, t] { edit->SetText(S(t)); });
    });
}

void EditBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* w = static_cast<QLineEdit*>(widget.data());
    // Any nonzero PasswordChar hides the text.
    w->setEchoMode(edit->PasswordChar ? QLineEdit::Password : QLineEdit::Normal);
    w->setReadOnly(edit->ReadOnly);
    // A MaxLength of 0 or less sets no limit here.
    if (edit->MaxLength > 0) w->setMaxLength(edit->MaxLength);
    QString t = Q(edit->Text());
    if (w->text() != t) w->setText(t);
}

void MemoBinding::Refresh() {
    ControlBinding::Refresh();
    auto* w = static_cast<QPlainTextEdit*>(widget.data());
    QString t = Q(memo->Lines.Text());
    if (w->toPlainText() != t) w->setPlainText(t);
}

ComboBinding::ComboBinding(TComboBox* c, QComboBox* w) : ControlBinding(c, w), combo(c) {
    // The list's popup window is made with the view; its showing is the model's drop-down.
    w->view()->window()->installEventFilter(
        new DropDownFilter([this] { Act(this, [this] { combo->DropDown(); }); }, w));
    QObject::connect(w, QOverload<int>::of(&QComboBox::activated), w, [this](int i) {
        Act(this, [this, i] {
            // An index outside the model's items does nothing.
            if (i < 0 || i >= combo->Items.Count()) return;
            combo->SetText(combo->Items[i]);  // a person's choice changes the text: OnChange
            // The text is set before the index, and OnClick fires after both, so a handler sees
            // the new text and the new index.
            combo->SetItemIndex(i);
            Fire(combo->OnClick, combo);
        });
    });
    // Only an editable combo has a line edit; what is typed there goes straight to the model's
    // text.
    if (w->isEditable())
        QObject::connect(w->lineEdit(), &QLineEdit::textEdited, w, [this](const QString& t) {
            Act(this, [this, t] { combo->SetText(S(t)); });
        });
}

void ComboBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* w = static_cast<QComboBox*>(widget.data());
    FillCombo(w, combo->Items);
    if (w->isEditable()) {
        QString t = Q(combo->Text());
        if (w->currentText() != t) w->setEditText(t);
    } else if (w->currentIndex() != combo->ItemIndex()) {
        // A non-editable combo follows ItemIndex; an index of -1 leaves no entry current.
        w->setCurrentIndex(combo->ItemIndex());
    }
}

DriveBinding::DriveBinding(TDriveComboBox* d, QComboBox* w) : ControlBinding(d, w), drive(d) {
    QObject::connect(w, QOverload<int>::of(&QComboBox::activated), w, [this](int i) {
        Act(this, [this, i] {
            // An index beyond the model's items, such as the appended drive, changes nothing.
            if (i >= 0 && i < drive->Items.Count()) drive->SetDrive(drive->Items[i]);
        });
    });
}

void DriveBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* w = static_cast<QComboBox*>(widget.data());
    FillCombo(w, drive->Items);
    // Entries that carry an object are network shares.
    for (int k = 0; k < drive->Items.Count() && k < w->count(); ++k)
        w->setItemIcon(k, w->style()->standardIcon(drive->Items.Objects(k) ? QStyle::SP_DriveNetIcon
                                                                             : QStyle::SP_DriveHDIcon));
    // The drive is found by exact text. If it is missing but not empty, it is appended to the
    // widget only. The widget then holds one entry more than Items, so each refresh rebuilds the
    // list and appends the drive again.
    int i = drive->Items.IndexOfExact(drive->Drive());
    if (i < 0 && !drive->Drive().empty()) {
        w->addItem(Q(drive->Drive()));  // shown even when the volume list missed it
        i = w->count() - 1;
    }
    if (w->currentIndex() != i) w->setCurrentIndex(i);
}

}  // namespace qtb::bindings
