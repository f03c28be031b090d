// Base of the headless control models: objects, events, observable properties and the
// change signal that a renderer mirrors. Nothing here depends on a toolkit.
#pragma once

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

// Receives every model change so that a renderer can mirror it. One observer for the
// whole process (the renderer); tests may install their own.
using ChangeObserver = std::function<void(TComponent* changed)>;
void SetChangeObserver(ChangeObserver observer);
void NotifyChanged(TComponent* changed);

// A value whose assignment raises the owner's change signal.
template <typename T>
class Prop {
public:
    explicit Prop(TComponent* owner, T initial = T{}) : owner_(owner), value_(std::move(initial)) {}
    Prop(const Prop&) = delete;
    Prop& operator=(const Prop& other) { return *this = other.value_; }
    Prop& operator=(T v) {
        if (!(value_ == v)) {
            value_ = std::move(v);
            NotifyChanged(owner_);
        }
        return *this;
    }
    operator const T&() const { return value_; }
    const T& get() const { return value_; }
    const T* operator->() const { return &value_; }
    template <typename U>
    bool operator==(const U& other) const { return value_ == other; }

private:
    TComponent* owner_;
    T value_;
};

class TComponent : public TObject {
public:
    explicit TComponent(std::string name = {}) : Name(std::move(name)) {}
    std::string Name;
    int Tag = 0;
    void Changed() { NotifyChanged(this); }
};

class TControl : public TComponent {
public:
    explicit TControl(std::string name = {}) : TComponent(std::move(name)) {}
    Prop<std::string> Caption{this};
    Prop<bool> Enabled{this, true};
    Prop<bool> Visible{this, true};
    Prop<std::string> Hint{this};
    Prop<int> Left{this}, Top{this}, Width{this}, Height{this};
    Prop<TColor> Color{this, clBtnFace};
    Prop<TColor> FontColor{this, clWindowText};
    int HelpContext = 0;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    // Runs the click handler through the loop's exception-catching dispatch.
    virtual void Click();
};

}  // namespace vcl
