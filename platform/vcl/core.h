// Base of the headless control models: objects, events, observable properties and the
// change signal that a renderer mirrors. Nothing here depends on a toolkit.
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Dialog and modal results.
enum : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
    mrAll = 8, mrNoToAll = 9, mrYesToAll = 10,
    idOK = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7,
};

using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clNavy = 0x800000,
                        clRed = 0x0000FF, clBlue = 0xFF0000, clWhite = 0xFFFFFF, clGray = 0x808080,
                        clBtnFace = 0xFF00000F, clWindowText = 0xFF000008, clWindow = 0xFF000005,
                        clYellow = 0x00FFFF, clLime = 0x00FF00, clAqua = 0xFFFF00, clSilver = 0xC0C0C0,
                        clPurple = 0x800080;

class TComponent;

// One change of a model: the component and the property that changed ("Caption",
// "Checked", "Items", ...; nullptr when the component changed as a whole). Property names
// are string literals, compared by text.
// What changed in a list of items: `count` items at `index` were inserted, removed or
// changed; Reset: the whole list may differ; Select: selection flags of `count` items at
// `index` changed (index -1: all of them).
struct ListDelta {
    enum Kind { Insert, Remove, Change, Reset, Select } kind = Reset;
    int index = 0;
    int count = 0;
};

struct ChangeNotice {
    TComponent* component = nullptr;
    const char* property = nullptr;
    const ListDelta* delta = nullptr;  // for item lists (and grid rows), what changed in them
    bool Is(const char* name) const;
};

// Receives every model change so that a renderer can mirror it. Any number of observers
// (the renderer, the program's progress echo, tests); each gets every notice in the order
// they were added. An observer may add or remove observers while it runs.
using NoticeObserver = std::function<void(const ChangeNotice&)>;
int AddChangeObserver(NoticeObserver observer);  // returns an id for RemoveChangeObserver
void RemoveChangeObserver(int id);

// The one replaceable observer slot that tests and the progress echo use; it sits beside
// the observers above and never displaces them.
using ChangeObserver = std::function<void(TComponent* changed)>;
void SetChangeObserver(ChangeObserver observer);
void NotifyChanged(TComponent* changed, const char* property = nullptr, const ListDelta* delta = nullptr);

// A value whose assignment raises the owner's change signal.
template <typename T>
class Prop {
public:
    Prop(TComponent* owner, const char* name, T initial = T{})
        : owner_(owner), name_(name), value_(std::move(initial)) {}
    Prop(const Prop&) = delete;
    Prop& operator=(const Prop& other) { return *this = other.value_; }
    Prop& operator=(T v) {
        if (!(value_ == v)) {
            value_ = std::move(v);
            NotifyChanged(owner_, name_);
        }
        return *this;
    }
    operator const T&() const { return value_; }
    const T& get() const { return value_; }
    const char* Name() const { return name_; }
    const T* operator->() const { return &value_; }
    template <typename U>
    bool operator==(const U& other) const { return value_ == other; }

private:
    TComponent* owner_;
    const char* name_;
    T value_;
};

// How a text property makes its text from a whole number when the text is read (the counters
// and byte counts a run moves per file are read far less often than they change).
struct TextMaker {
    void (*make)(std::int64_t value, std::string& out);
    bool (*same)(std::int64_t a, std::int64_t b);  // the two values read alike
    bool (*mayRead)(const std::string& text);      // some value could read as this text
};

// The decimal text, as std::to_string writes it.
struct DecimalText {
    static void Make(std::int64_t n, std::string& out) {
        char buf[24];
        out.assign(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    }
    static bool Same(std::int64_t a, std::int64_t b) { return a == b; }
    static bool MayRead(const std::string& t) {
        std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
        if (i == t.size()) return false;
        for (; i < t.size(); ++i)
            if (t[i] < '0' || t[i] > '9') return false;
        return true;
    }
};
inline constexpr TextMaker kDecimalText{&DecimalText::Make, &DecimalText::Same, &DecimalText::MayRead};

// A text property may also be given a number and a maker, kept as the number until its text is
// read. It reads, and compares, exactly as the made text would: a notice is raised only when
// the text changes.
template <>
class Prop<std::string> {
public:
    Prop(TComponent* owner, const char* name, std::string initial = {})
        : owner_(owner), name_(name), text_(std::move(initial)) {}
    Prop(const Prop&) = delete;
    Prop& operator=(const Prop& other) { return *this = other.get(); }
    Prop& operator=(std::string v) {
        if (maker_) {
            // The made text stands until here; the new text replaces it, with a notice when they differ.
            bool same;
            if (textMade_)
                same = text_ == v;
            else if (!maker_->mayRead(v))
                same = false;
            else {
                maker_->make(value_, text_);
                same = text_ == v;
            }
            maker_ = nullptr;
            textMade_ = false;
            text_ = std::move(v);
            if (!same) NotifyChanged(owner_, name_);
            return *this;
        }
        if (!(text_ == v)) {
            text_ = std::move(v);
            NotifyChanged(owner_, name_);
        }
        return *this;
    }
    // The text that `maker` makes of n, made only when read.
    void SetMade(std::int64_t n, const TextMaker& maker) {
        if (maker_ == &maker) {
            if (value_ == n) return;
            const bool same = maker.same(value_, n);
            value_ = n;
            if (same) return;  // a text made already still reads right
            textMade_ = false;
            NotifyChanged(owner_, name_);
            return;
        }
        const std::string& now = get();
        bool same = false;
        if (maker.mayRead(now)) {
            std::string made;
            maker.make(n, made);
            same = made == now;
        }
        maker_ = &maker;
        value_ = n;
        textMade_ = same;  // the text in hand already reads as the made one
        if (!same) NotifyChanged(owner_, name_);
    }
    void SetNumber(std::int64_t n) { SetMade(n, kDecimalText); }
    // The number given by SetNumber while no text was set after it.
    bool HoldsNumber(std::int64_t& out) const {
        if (maker_ != &kDecimalText) return false;
        out = value_;
        return true;
    }
    operator const std::string&() const { return get(); }
    const std::string& get() const {
        if (maker_ && !textMade_) {
            maker_->make(value_, text_);
            textMade_ = true;
        }
        return text_;
    }
    const char* Name() const { return name_; }
    const std::string* operator->() const { return &get(); }
    template <typename U>
    bool operator==(const U& other) const { return get() == other; }

private:
    TComponent* owner_;
    const char* name_;
    mutable std::string text_;
    std::int64_t value_ = 0;
    const TextMaker* maker_ = nullptr;
    mutable bool textMade_ = false;
};

class TForm;

class TComponent : public TObject {
public:
    // A component made while a form is being built belongs to that form's registry.
    explicit TComponent(std::string name = {});
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    std::string Name;
    int Tag = 0;
    void Changed(const char* property = nullptr) { NotifyChanged(this, property); }
    // The form whose registry holds this component (nullptr for free-standing ones).
    TForm* Owner() const { return owner_; }

private:
    friend class TForm;
    TForm* owner_ = nullptr;
};

// Mouse buttons and shift state of the input events.
enum TMouseButton { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1u, ssAlt = 2u, ssCtrl = 4u;
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// Automatic: a press of the left button and a move start a drag of the control; manual: only
// the program starts one. The renderer reads it when the button goes down, before OnMouseDown.
enum TDragMode { dmManual, dmAutomatic };

using TKeyEvent = std::function<void(TObject* Sender, unsigned short& Key, TShiftState Shift)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

class TControl : public TComponent {
public:
    explicit TControl(std::string name = {}) : TComponent(std::move(name)) {}
    Prop<std::string> Caption{this, "Caption"};
    Prop<bool> Enabled{this, "Enabled", true};
    Prop<bool> Visible{this, "Visible", true};
    Prop<std::string> Hint{this, "Hint"};
    Prop<int> Left{this, "Left"}, Top{this, "Top"}, Width{this, "Width"}, Height{this, "Height"};
    Prop<TColor> Color{this, "Color", clBtnFace};
    Prop<TColor> FontColor{this, "FontColor", clWindowText};
    int HelpContext = 0;
    class TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    // The input events a person's keys, mouse and drags raise; the renderer calls the entry
    // points below, which run the handlers through the catching dispatch.
    TKeyEvent OnKeyUp;
    TKeyEvent OnKeyDown;  // before the control itself acts on the key (an edit deletes, ...)
    TMouseEvent OnMouseUp;
    TMouseEvent OnMouseDown;
    TDragMode DragMode = dmManual;
    TNotifyEvent OnEnter, OnExit;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TNotifyEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
    TMouseMoveEvent OnMouseMove;  // the mouse moved over the control (x, y relative to it)
    // Runs the click handler through the loop's exception-catching dispatch.
    virtual void Click();
    void DblClick();
    void KeyUp(unsigned short key, TShiftState shift = 0);
    void KeyDown(unsigned short key, TShiftState shift = 0);
    void MouseUp(TMouseButton button, TShiftState shift = 0, int x = 0, int y = 0);
    void MouseMove(TShiftState shift = 0, int x = 0, int y = 0);
    void MouseDown(TMouseButton button, TShiftState shift = 0, int x = 0, int y = 0);
    void DoEnter();
    void DoExit();
    // Asks whether Source may be dropped here; false when nobody accepts.
    bool DragOver(TObject* source, int x, int y, TDragState state);
    void DragDrop(TObject* source, int x, int y);
    void BeginDrag();
    void EndDrag(TObject* target, int x, int y);
};

}  // namespace vcl
