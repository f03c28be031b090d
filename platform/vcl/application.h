// Forms, the application object, the screen, and the one answerer that every dialog asks.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/core.h"
#include "platform/vcl/loop.h"

namespace vcl {

// Thrown (in tests) where the program ends "at once"; the real program _exits instead.
struct ProgramExit {
    int code;
};

enum TCursor { crDefault = 0, crArrow = -2, crHourGlass = -11, crDrag = -12, crNoDrop = -13 };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// A form keeps a registry of its components by name, so that a renderer can find the
// model behind each widget of the form's look. Every component made while the form is being
// built (its members, the menu items its constructor adds) enters the registry; building ends
// when the next form starts or EndFormCreation() is called (MakeForm does that).
class TForm : public TControl {
public:
    explicit TForm(std::string name = {});
    ~TForm() override;

    // The component named `name`, nullptr when none (the first one when names repeat).
    TComponent* FindComponent(const std::string& name) const;
    const std::vector<TComponent*>& Components() const { return components_; }
    void AddComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    Prop<TWindowState> WindowState{this, "WindowState", wsNormal};
    bool StayOnTop = false;
    std::string BorderStyle;

    // Makes the form visible and brings it to the front, also when it was visible already.
    void Show();
    void Hide();
    // Counts the calls of Show(): a renderer brings the window to the front at each.
    Prop<int> FrontRequests{this, "FrontRequests", 0};
    // Runs a nested loop until ModalResult is set; timers and posts run meanwhile. Asks the
    // dialog answerer first, which may act on the form (click a button) or let it run.
    int ShowModal();
    bool Modal() const { return modal_; }
    int ModalResult() const { return modalResult_; }
    // Setting the result of a form that is not shown modally does nothing.
    void SetModalResult(int r);
    // In a modal loop gives Cancel; otherwise hides the form after OnClose.
    void Close();

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnCreate;
    std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
    std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
    TNotifyEvent OnActivate;

    // A form whose own timer closes it (a countdown): with nobody to answer, it is left to run
    // rather than closed at once with its default button.
    bool RunsItsOwnCountdown = false;

    // The buttons the answerer may press when no person does: the default button.
    std::vector<TButton*> Buttons;
    TButton* DefaultButton() const;

private:
    bool modal_ = false;
    int modalResult_ = mrNone;
    std::vector<TComponent*> components_;
};

// The form being built, whose registry takes the components made now (nullptr when none).
TForm* FormUnderConstruction();
void EndFormCreation();
// Makes a form and ends its building, so that components made later stay free-standing.
template <typename T, typename... A>
std::unique_ptr<T> MakeForm(A&&... args) {
    auto form = std::make_unique<T>(std::forward<A>(args)...);
    EndFormCreation();
    return form;
}

// The forms shown modally at this moment, innermost last.
std::vector<TForm*>& ModalForms();

// Message box kinds and buttons.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
    mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbHelp = 1u << 8,
};
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
inline constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// One question put to the user.
struct DialogRequest {
    enum Kind { Message, Modal, InputText, PickFolder, OpenFile, SaveFile, Error, Print } kind = Message;
    std::string caption;
    std::string text;
    TMsgDlgType type = mtInformation;
    TMsgDlgButtons buttons = mbOK;
    int defaultAnswer = mrOk;   // what the default button gives
    TForm* form = nullptr;      // for Modal
    std::string value;          // for InputText / PickFolder: the starting value
    bool newFolder = false;     // PickFolder: a folder that does not exist yet may be named
    unsigned options = 0;       // OpenFile / SaveFile: the dialog's Options
    // OpenFile / SaveFile: the dialog's Filter ("Text files (*.TXT)|*.TXT|All files (*.*)|*.*")
    // and its starting folder (InitialDir).
    std::string filter;
    std::string folder;
};

struct DialogAnswer {
    int result = mrOk;
    std::string value;            // text typed or folder picked
    bool letFormRun = false;      // Modal: run the form's loop untouched (its timers decide)
    std::function<void(TForm&)> act;  // Modal: called once the form is up (e.g. click a button)
    bool overwriteConfirmed = false;  // SaveFile: the dialog itself already asked about replacing
};

class DialogAnswerer {
public:
    virtual ~DialogAnswerer() = default;
    virtual DialogAnswer Answer(const DialogRequest& request) = 0;
};

// No display: every question takes its default answer; a modal form runs with its default
// button pressed at once unless it has a timer of its own to decide.
class DefaultAnswerer : public DialogAnswerer {
public:
    DialogAnswer Answer(const DialogRequest& request) override;
};

// Tests: a script of expected questions; an unexpected one reports a failure.
class ScriptedAnswerer : public DialogAnswerer {
public:
    struct Step {
        std::string textContains;  // matched against caption + text (or the form's name)
        DialogAnswer answer;
        bool repeat = false;       // stays for every further matching question
    };
    void Expect(std::string textContains, int result);
    void ExpectInput(std::string textContains, std::string value, int result = mrOk);
    void ExpectModal(std::string formName, std::function<void(TForm&)> act);
    void ExpectModalRun(std::string formName);  // let the form's own timers decide
    void Always(std::string textContains, int result);
    DialogAnswer Answer(const DialogRequest& request) override;
    bool Done() const;
    std::vector<DialogRequest> Asked;            // every question put, in order
    std::vector<std::string> Unexpected;         // questions nobody scripted
    std::function<void(const std::string&)> OnUnexpected;  // tests raise a failure here

private:
    std::deque<Step> steps_;
    std::vector<Step> always_;
};

class TApplication : public TComponent {
public:
    TApplication();
    // The title, minimised state and task-bar entry announce their changes: the windows show
    // the title where the program lives while it is minimised or in the tray.
    Prop<std::string> Title{this, "Title"};
    std::string HelpFile;
    std::string Hint;
    bool ShowHint = true;
    Prop<bool> TaskbarButtonVisible{this, "TaskbarButtonVisible", true};
    Prop<bool> Minimized{this, "Minimized", false};
    TNotifyEvent OnHint;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    // A hook run before ending at once (the program flushes and closes its logs there).
    std::function<void()> OnHalt;
    // Tests record the exit instead of ending the process.
    bool RecordExit = false;
    std::optional<int> ExitCode;

    void ProcessMessages() { Loop().ProcessMessages(); }
    void HandleException(const std::string& what);
    void Minimize();
    void Restore();
    void HideTaskbarButton() { TaskbarButtonVisible = false; }
    void RestoreTaskbarButton() { TaskbarButtonVisible = true; }
    // Ends the program at once: flushes through OnHalt, then _exit (or throws ProgramExit in tests).
    [[noreturn]] void Halt(int code = 0);
    bool Terminated = false;
    void Terminate() { Terminated = true; }

    DialogAnswerer& Answerer();
    void SetAnswerer(DialogAnswerer* answerer) { answerer_ = answerer; }
    // The last error shown by HandleException (tests read it).
    std::vector<std::string> ErrorsShown;

private:
    DialogAnswerer* answerer_ = nullptr;
    DefaultAnswerer default_;
};

class TScreen : public TComponent {
public:
    int Width = 1024;
    int Height = 768;
    Prop<int> Cursor{this, "Cursor", crDefault};
};

extern TApplication* Application;
extern TScreen* Screen;

// Message boxes through the answerer.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// A library message box with a caption and Windows-style button flags (MB_OK ...).
int MessageBox(const std::string& text, const std::string& caption, TMsgDlgButtons buttons,
               TMsgDlgType type = mtInformation);
void ShowMessage(const std::string& text);
// Text entry; false when cancelled.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
// Folder picker; empty when cancelled. With `newFolder` a person may also type a folder that
// does not exist yet (the caller decides whether to make it).
std::string PickFolder(const std::string& title, const std::string& start, bool newFolder = false);

// File dialogs: Execute asks the answerer; FileName holds the choice.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(std::string name = {}, bool save = false) : TComponent(std::move(name)), save_(save) {}
    std::string FileName;
    std::string Filter;
    std::string DefaultExt;
    std::string InitialDir;
    std::string Title;
    // What the system dialog checks before it closes: ofOverwritePrompt (a save over an
    // existing file is confirmed first), ofHideReadOnly (no read-only box), ofPathMustExist
    // (the chosen folder must exist). The name is checked with the starting folder and the
    // default extension it would be saved under.
    enum : unsigned { ofOverwritePrompt = 0x2u, ofHideReadOnly = 0x4u, ofPathMustExist = 0x800u };
    unsigned Options = 0;
    bool Execute();

private:
    bool save_;
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(std::string name = {}) : TOpenDialog(std::move(name), true) {}
};

// Folder picker component.
class TBrowseDirectoryDlg : public TComponent {
public:
    using TComponent::TComponent;
    std::string Title;
    std::string Selection;
    bool Execute();
};

// Font and print set-up dialogs: only whether the user went ahead matters here.
class TCommonDialog : public TComponent {
public:
    using TComponent::TComponent;
    std::string Title;
    bool Execute();
};
using TFontDialog = TCommonDialog;

// The print dialog: a person chooses where the next printout goes (a printer, or a file). With
// nobody to ask, the default answer prints to the host's printer.
class TPrintDialog : public TComponent {
public:
    using TComponent::TComponent;
    std::string Title;
    bool Execute();
};

// Notification-area icon model; the renderer shows it where the desktop has a tray.
class TTrayIcon : public TComponent {
public:
    using TComponent::TComponent;
    Prop<bool> Active{this, "Active", false};
    // The tip is cut to what the tray can show.
    void SetHint(const std::string& tip) { Hint = tip.substr(0, 62); }
    Prop<std::string> Hint{this, "Hint"};
    std::string IconName;
    class TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnDblClick;
};

}  // namespace vcl
