#include "platform/qt/bindings/buttons.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qtb::bindings {

namespace {

// Holds a bound label in its place in the layout and tells the layout of the label's new
// sizes only when they really changed. A label announces every new text as a change of its
// sizes, and the window then lays itself out again from the label up to its frame and repaints
// what moved (tab strips, pages): a run changes its counters ten times a second, and their
// sizes hardly ever.
class LabelHolder : public QWidget {
public:
    explicit LabelHolder(QLabel* label) : label_(label) {
        setSizePolicy(label->sizePolicy());
        setMinimumSize(label->minimumSize());
        setMaximumSize(label->maximumSize());
        label->installEventFilter(this);
    }
    QSize sizeHint() const override { return isVisible() ? hint_ : label_->sizeHint(); }
    QSize minimumSizeHint() const override { return isVisible() ? minHint_ : label_->minimumSizeHint(); }
    // Whether a label of `l`'s kind can be held: a label that wraps its text depends on its
    // width, which the layout asks of it directly.
    static bool Holds(const QLabel* l) { return !l->wordWrap() && !l->sizePolicy().hasHeightForWidth(); }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) {
            // The label changed what it says of its sizes; only a real change goes further.
            if (label_->sizeHint() != hint_ || label_->minimumSizeHint() != minHint_) {
                TakeSizes();
                updateGeometry();
            }
            return true;
        }
        return QWidget::event(e);
    }
    void showEvent(QShowEvent* e) override {
        TakeSizes();
        QWidget::showEvent(e);
    }
    void resizeEvent(QResizeEvent*) override { label_->setGeometry(rect()); }
    // The holder shows and hides with its label, so that a hidden label leaves no room.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShowToParent) setVisible(true);
        else if (e->type() == QEvent::HideToParent) setVisible(false);
        return false;
    }

private:
    void TakeSizes() {
        hint_ = label_->sizeHint();
        minHint_ = label_->minimumSizeHint();
    }
    QLabel* label_;
    QSize hint_, minHint_;
};

// Puts `l` into a holder in its place in its parent's layout (nothing when it is in none).
void HoldLabel(QLabel* l) {
    QWidget* parent = l->parentWidget();
    if (!parent || !parent->layout() || !LabelHolder::Holds(l)) return;
    const bool hidden = l->isHidden();
    auto* holder = new LabelHolder(l);
    QLayoutItem* was = parent->layout()->replaceWidget(l, holder);
    if (!was) {
        delete holder;
        return;
    }
    delete was;
    l->setParent(holder);
    l->setGeometry(holder->rect());
    l->setVisible(!hidden);
    holder->setVisible(!hidden);
}

}  // namespace

CaptionBinding::CaptionBinding(TControl* c, QWidget* w) : ControlBinding(c, w) {
    for (QObject* child : w->children())
        if (auto* holder = dynamic_cast<CaptionFormatHolder*>(child)) format_ = holder->format;
    // A label paints its own background, so that a new text repaints the label alone and
    // not the panels and frames beneath it (a run changes its counters constantly). Not on
    // a tab page or in a group box, which the style draws in shades of their own.
    if (auto* l = qobject_cast<QLabel*>(w)) {
        bool shaded = false;
        for (QWidget* p = w->parentWidget(); p && !shaded; p = p->parentWidget())
            shaded = qobject_cast<QTabWidget*>(p) || qobject_cast<QGroupBox*>(p);
        if (!shaded) l->setAutoFillBackground(true);
        HoldLabel(l);
    }
}

void CaptionBinding::Refresh() {
    ControlBinding::Refresh();
    QString t = format_ ? format_(control->Caption.get()) : Q(control->Caption);
    if (auto* l = qobject_cast<QLabel*>(widget)) {
        if (l->text() != t) l->setText(t);
    } else if (auto* g = qobject_cast<QGroupBox*>(widget)) {
        if (g->title() != t) g->setTitle(t);
    }
}

ButtonBinding::ButtonBinding(TButton* b, QAbstractButton* w) : ControlBinding(b, w), button(b) {
    auto* speed = dynamic_cast<TSpeedButton*>(b);
    if (speed) w->setCheckable(true);
    QObject::connect(w, &QAbstractButton::clicked, w, [this] { Act(this, [this] { button->Click(); }); });
    if (auto* pb = qobject_cast<QPushButton*>(w)) pb->setDefault(b->Default);
}

void ButtonBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* w = static_cast<QAbstractButton*>(widget.data());
    QString t = Q(button->Caption);
    if (!t.isEmpty() && w->text() != t) w->setText(t);
    if (auto* speed = dynamic_cast<TSpeedButton*>(button)) w->setChecked(speed->Down);
}

PictureBinding::PictureBinding(TControl* c, QAbstractButton* w) : ControlBinding(c, w) {
    QObject::connect(w, &QAbstractButton::clicked, w, [this] { Act(this, [this] { control->Click(); }); });
}

CheckBoxBinding::CheckBoxBinding(TCheckBox* c, QCheckBox* w) : ControlBinding(c, w), box(c) {
    // `clicked` comes from a person only, never from setChecked.
    QObject::connect(w, &QCheckBox::clicked, w, [this] { Act(this, [this] { box->Click(); }); });
}

void CheckBoxBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* w = static_cast<QCheckBox*>(widget.data());
    QString t = Q(box->Caption);
    if (!t.isEmpty() && w->text() != t) w->setText(t);
    if (w->isChecked() != box->Checked()) w->setChecked(box->Checked());
}

RadioButtonBinding::RadioButtonBinding(TRadioButton* r, QRadioButton* w) : ControlBinding(r, w), radio(r) {
    w->setAutoExclusive(false);  // the model unchecks the siblings
    QObject::connect(w, &QRadioButton::clicked, w, [this] { Act(this, [this] { radio->Click(); }); });
}

void RadioButtonBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* w = static_cast<QRadioButton*>(widget.data());
    QString t = Q(radio->Caption);
    if (!t.isEmpty() && w->text() != t) w->setText(t);
    if (w->isChecked() != radio->Checked()) w->setChecked(radio->Checked());
}

RadioGroupBinding::RadioGroupBinding(TRadioGroup* g, QGroupBox* w) : ControlBinding(g, w), group(g) {
    if (!w->layout()) {
        auto* l = new QVBoxLayout(w);
        l->addStretch(1);  // the buttons stay together at the top
    }
}

void RadioGroupBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* box = static_cast<QGroupBox*>(widget.data());
    QString t = Q(group->Caption);
    if (!t.isEmpty() && box->title() != t) box->setTitle(t);
    bool same = static_cast<int>(buttons_.size()) == group->Items.Count();
    for (int i = 0; same && i < group->Items.Count(); ++i) same = buttons_[i]->text() == Q(group->Items[i]);
    if (!same) {
        for (auto* b : buttons_) delete b;
        buttons_.clear();
        for (int i = 0; i < group->Items.Count(); ++i) {
            auto* b = new QRadioButton(Q(group->Items[i]), box);
            b->setAutoExclusive(false);
            b->setObjectName(box->objectName() + "_" + QString::number(i));
            auto* l = static_cast<QBoxLayout*>(box->layout());
            l->insertWidget(std::max(0, l->count() - 1), b);
            QObject::connect(b, &QRadioButton::clicked, b, [this, i] {
                Act(this, [this, i] { group->SetItemIndex(i); });
            });
            buttons_.push_back(b);
        }
    }
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) buttons_[i]->setChecked(i == group->ItemIndex());
}

}  // namespace qtb::bindings
