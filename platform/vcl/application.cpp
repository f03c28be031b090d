/*
 * Forms, the application object and the dialog functions describe each question as a DialogRequest
 * and hand it to the application's answerer instead of showing a window. DefaultAnswerer gives
 * every request its default answer. ScriptedAnswerer answers from a queue of expected steps and
 * from standing rules, and records every request and every unmatched one. ShowModal asks the
 * answerer first, then runs the message loop until the form holds a modal result. The global
 * Application and Screen objects, the list of modal forms and the form under construction are
 * shared by all of this code.
 */
#include "platform/vcl/application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vcl {

namespace {
// Application and Screen point at these objects for the whole run of the program.
TApplication g_application;
TScreen g_screen;
}  // namespace

TApplication* Application = &g_application;
TScreen* Screen = &g_screen;

// Made on first use. It holds the forms inside ShowModal in the order they entered; each form
// leaves the list when its ShowModal returns or when it is destroyed.
std::vector<TForm*>& ModalForms() {
    static std::vector<TForm*> forms;
    return forms;
}

namespace {
// Kept per thread: the form whose constructor ran last, until EndFormCreation or that form's
// destructor clears it.
thread_local TForm* g_building = nullptr;
}

TForm* FormUnderConstruction() { return g_building; }
void EndFormCreation() { g_building = nullptr; }

// Forms start hidden, and each constructor makes its form the one under construction, replacing
// any earlier one.
TForm::TForm(std::string name) : TControl(std::move(name)) {
    Visible = false;
    g_building = this;
}

// Owned components are not deleted, only released from this owner. Removing the form from the
// modal list leaves no pointer to it there.
TForm::~TForm() {
    if (g_building == this) g_building = nullptr;
    for (TComponent* c : components_) c->owner_ = nullptr;
    auto& m = ModalForms();
    m.erase(std::remove(m.begin(), m.end(), this), m.end());
}

void TForm::AddComponent(TComponent* c) {
    // Null, the form itself and a component already owned here are ignored; any other component
    // first leaves its old owner, so it is listed under one owner at most.
    if (!c || c == this || c->owner_ == this) return;
    if (c->owner_) c->owner_->RemoveComponent(c);
    c->owner_ = this;
    components_.push_back(c);
}

void TForm::RemoveComponent(TComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    // A component this form does not own is left untouched.
    if (it == components_.end()) return;
    components_.erase(it);
    c->owner_ = nullptr;
}

TComponent* TForm::FindComponent(const std::string& name) const {
    // Returns the first match in the order components were added, or null when none matches.
    for (TComponent* c : components_)
        if (c->Name == name) return c;
    return nullptr;
}

void TForm::Show() {
    bool wasVisible = Visible;
    Visible = true;
    // FrontRequests counts every Show call, even on a form that is already visible; OnShow fires
    // only when the form changes from hidden to visible.
    FrontRequests = FrontRequests.get() + 1;
    if (!wasVisible) {
        Fire(OnShow, this);
    }
}

void TForm::Hide() {
    bool wasVisible = Visible;
    Visible = false;
    // OnHide fires only when the form changes from visible to hidden.
    if (wasVisible) Fire(OnHide, this);
}

TButton* TForm::DefaultButton() const {
    // The first button in Buttons order that is marked Default and is also enabled and visible.
    for (TButton* b : Buttons)
        if (b->Default && b->Enabled && b->Visible) return b;
    return nullptr;
}

void TForm::SetModalResult(int r) {
    // Outside ShowModal the result is dropped.
    if (!modal_) return;
    modalResult_ = r;
}

void TForm::Close() {
    // Inside ShowModal, Close only sets mrCancel, which ends the modal loop; OnCloseQuery and
    // OnClose are not called.
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    bool canClose = true;
    // OnCloseQuery can stop the close by setting canClose to false.
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    // The action starts as caHide, and the copied OnClose handler may change it; caNone keeps the
    // form shown.
    TCloseAction action = caHide;
    auto h = OnClose;
    Dispatch([&] {
        if (h) h(this, action);
    });
    if (action != caNone) Hide();
}

int TForm::ShowModal() {
    // The answerer is asked before the form is shown; the default answer is the default button's
    // ModalResult, or mrCancel when there is none.
    DialogRequest req;
    req.kind = DialogRequest::Modal;
    req.caption = Caption;
    req.text = Name;
    req.form = this;
    TButton* def = DefaultButton();
    req.defaultAnswer = def ? def->ModalResult : mrCancel;
    DialogAnswer answer = Application->Answerer().Answer(req);

    modal_ = true;
    modalResult_ = mrNone;
    ModalForms().push_back(this);
    Show();
    // Runs on every way out of ShowModal, exceptions included. It removes the form from the modal
    // list, clears modal_ and hides the form by setting Visible directly, so OnHide does not fire.
    struct Cleanup {
        TForm* f;
        ~Cleanup() {
            auto& m = ModalForms();
            m.erase(std::remove(m.begin(), m.end(), f), m.end());
            f->modal_ = false;
            f->Visible = false;
        }
    } cleanup{this};

    // With an act, pending messages run first, and act runs only if nothing has set a result.
    // Without an act and without letFormRun, the answer's result is taken unless messages set one.
    // With letFormRun, the form's own events must set the result.
    if (answer.act) {
        Loop().ProcessMessages();
        if (modalResult_ == mrNone) answer.act(*this);
    } else if (!answer.letFormRun) {
        Loop().ProcessMessages();
        if (modalResult_ == mrNone) modalResult_ = answer.result;
    }
    while (modalResult_ == mrNone) {
        Loop().ProcessMessages();
        if (modalResult_ != mrNone) break;
        // When WaitForWork reports false, no further work can arrive to set a result.
        if (!Loop().WaitForWork()) {
            // Nothing can ever close the form: take the cancel answer rather than hang.
            modalResult_ = mrCancel;
            break;
        }
    }
    return modalResult_;
}

DialogAnswer DefaultAnswerer::Answer(const DialogRequest& request) {
    DialogAnswer a;
    a.result = request.defaultAnswer;
    a.value = request.value;
    // A form that runs its own countdown is left to run; otherwise the answer clicks the default
    // button, or lets the form run when it has none. Other requests get their default result and
    // their value back unchanged.
    if (request.kind == DialogRequest::Modal && request.form) {
        TButton* def = request.form->DefaultButton();
        if (request.form->RunsItsOwnCountdown)
            a.letFormRun = true;
        else if (def)
            a.act = [def](TForm&) { def->Click(); };
        else
            a.letFormRun = true;
    }
    return a;
}

// Steps are used up in the order they were added, and only the front step is compared with each
// request.
void ScriptedAnswerer::Expect(std::string textContains, int result) {
    Step s;
    s.textContains = std::move(textContains);
    s.answer.result = result;
    steps_.push_back(std::move(s));
}

void ScriptedAnswerer::ExpectInput(std::string textContains, std::string value, int result) {
    Step s;
    s.textContains = std::move(textContains);
    s.answer.result = result;
    s.answer.value = std::move(value);
    steps_.push_back(std::move(s));
}

void ScriptedAnswerer::ExpectModal(std::string formName, std::function<void(TForm&)> act) {
    Step s;
    // The name is matched against the request text, which ShowModal fills with the form's Name.
    s.textContains = std::move(formName);
    s.answer.act = std::move(act);
    steps_.push_back(std::move(s));
}

void ScriptedAnswerer::ExpectModalRun(std::string formName) {
    Step s;
    s.textContains = std::move(formName);
    s.answer.letFormRun = true;
    steps_.push_back(std::move(s));
}

// Always rules are never used up; they are checked only after the front step fails to match, and
// the first matching rule wins.
void ScriptedAnswerer::Always(std::string textContains, int result) {
    Step s;
    s.textContains = std::move(textContains);
    s.answer.result = result;
    s.repeat = true;
    always_.push_back(std::move(s));
}

DialogAnswer ScriptedAnswerer::Answer(const DialogRequest& request) {
    Asked.push_back(request);
    // Matching is by substring of caption, newline and text; an empty textContains matches any
    // request.
    std::string hay = request.caption + "\n" + request.text;
    if (!steps_.empty() && hay.find(steps_.front().textContains) != std::string::npos) {
        DialogAnswer a = steps_.front().answer;
        steps_.pop_front();
        return a;
    }
    for (const auto& s : always_)
        if (hay.find(s.textContains) != std::string::npos) return s.answer;
    // An unmatched request is recorded and passed to the callback, then gets its default result.
    // Modal requests get mrCancel instead, with no act, so ShowModal takes that result at once.
    Unexpected.push_back(hay);
    if (OnUnexpected) OnUnexpected(hay);
    DialogAnswer a;
    a.result = request.defaultAnswer;
    if (request.kind == DialogRequest::Modal) a.result = mrCancel;
    return a;
}

// Only the ordered steps count; Always rules never keep this false.
bool ScriptedAnswerer::Done() const { return steps_.empty(); }

TApplication::TApplication() : TComponent("Application") {}

// Uses the answerer that was set, otherwise the built-in DefaultAnswerer.
DialogAnswerer& TApplication::Answerer() { return answerer_ ? *answerer_ : default_; }

// The text is recorded and asked as an error with one OK button; the answer is not used.
void TApplication::HandleException(const std::string& what) {
    ErrorsShown.push_back(what);
    DialogRequest req;
    req.kind = DialogRequest::Error;
    req.caption = Title;
    req.text = what;
    req.type = mtError;
    req.buttons = mbOK;
    req.defaultAnswer = mrOk;
    Answerer().Answer(req);
}

void TApplication::Minimize() {
    Minimized = true;
    Fire(OnMinimize, this);
}

void TApplication::Restore() {
    Minimized = false;
    Fire(OnRestore, this);
}

void TApplication::Halt(int code) {
    // Exceptions from OnHalt are swallowed, so halting goes on either way.
    if (OnHalt) {
        try {
            OnHalt();
        } catch (...) {
        }
    }
    // With RecordExit, the code is stored and ProgramExit is thrown for a caller to catch, and the
    // process keeps running.
    if (RecordExit) {
        ExitCode = code;
        throw ProgramExit{code};
    }
    // Otherwise all C streams are flushed before _exit, which skips atexit handlers and static
    // destructors.
    std::fflush(nullptr);
    ::_exit(code);
}

static int ButtonDefault(TMsgDlgButtons buttons) {
    // The first button present, in the order OK, Yes, Retry, Abort, else Cancel. Example: mbYes |
    // mbNo gives mrYes.
    if (buttons & mbOK) return mrOk;
    if (buttons & mbYes) return mrYes;
    if (buttons & mbRetry) return mrRetry;
    if (buttons & mbAbort) return mrAbort;
    return mrCancel;
}

int MessageBox(const std::string& text, const std::string& caption, TMsgDlgButtons buttons, TMsgDlgType type) {
    DialogRequest req;
    req.kind = DialogRequest::Message;
    req.caption = caption;
    req.text = text;
    req.type = type;
    req.buttons = buttons;
    req.defaultAnswer = ButtonDefault(buttons);
    return Application->Answerer().Answer(req).result;
}

// The last parameter is not used; the caption is always the application title.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    return MessageBox(text, Application->Title, buttons, type);
}

void ShowMessage(const std::string& text) { MessageBox(text, Application->Title, mbOK, mtInformation); }

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    DialogRequest req;
    req.kind = DialogRequest::InputText;
    req.caption = caption;
    req.text = prompt;
    req.buttons = mbOKCancel;
    req.defaultAnswer = mrOk;
    req.value = value;
    DialogAnswer a = Application->Answerer().Answer(req);
    // value changes only when the answer is mrOk.
    if (a.result != mrOk) return false;
    value = a.value;
    return true;
}

std::string PickFolder(const std::string& title, const std::string& start, bool newFolder) {
    DialogRequest req;
    req.kind = DialogRequest::PickFolder;
    req.newFolder = newFolder;
    req.caption = title;
    req.text = title;
    req.buttons = mbOKCancel;
    req.defaultAnswer = mrCancel;
    req.value = start;
    DialogAnswer a = Application->Answerer().Answer(req);
    // Returns "" on cancel, and also when an OK answer carries an empty value.
    return a.result == mrOk ? a.value : std::string();
}

namespace {

// The file a dialog's choice names: a bare name lies in the starting folder, and a saved
// name without an extension takes the default one.
std::string DialogTarget(const std::string& chosen, const std::string& initialDir, const std::string& defaultExt,
                         bool save) {
    std::string path = chosen;
    if (path.find('/') == std::string::npos)
        path = (initialDir.empty() ? std::string(".") : initialDir) + (initialDir.empty() || initialDir.back() != '/' ? "/" : "") + path;
    const std::string last = path.substr(path.find_last_of('/') + 1);
    // The extension is added only when saving and when the last part holds no '.'. Example:
    // "/tmp/report" with "txt" gives "/tmp/report.txt", while "a.b" is kept.
    if (save && !defaultExt.empty() && !last.empty() && last.find('.') == std::string::npos) path += "." + defaultExt;
    return path;
}

bool IsFolder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool TOpenDialog::Execute() {
    // As the system dialog does, a choice that fails a check asks again (a cap keeps a
    // scripted answerer that repeats one answer from asking forever).
    for (int attempt = 0; attempt < 100; ++attempt) {
        DialogRequest req;
        req.kind = save_ ? DialogRequest::SaveFile : DialogRequest::OpenFile;
        req.caption = Title;
        req.text = Title.empty() ? Name : Title;
        req.buttons = mbOKCancel;
        req.defaultAnswer = mrCancel;
        req.value = FileName;
        req.options = Options;
        req.filter = Filter;
        req.folder = InitialDir;
        DialogAnswer a = Application->Answerer().Answer(req);
        // Cancel or an empty choice ends at once.
        if (a.result != mrOk || a.value.empty()) return false;
        const std::string target = DialogTarget(a.value, InitialDir, DefaultExt, save_);
        // The folder keeps its trailing '/', so "/tmp/report.txt" is checked as "/tmp/".
        const std::string folder = target.substr(0, target.find_last_of('/') + 1);
        if ((Options & ofPathMustExist) && !IsFolder(folder)) {
            MessageDlg(target + "\nThe path does not exist.\nCheck the path and try again.", mtWarning, mbOK);
            continue;
        }
        // An answer with overwriteConfirmed skips the question; any reply other than Yes asks for
        // a file again.
        if (save_ && (Options & ofOverwritePrompt) && !a.overwriteConfirmed && Exists(target) &&
            MessageDlg(target + " already exists.\nDo you want to replace it?", mtWarning, mbYes | mbNo) != mrYes)
            continue;
        // FileName keeps the choice as given, not the full target with folder and extension.
        FileName = a.value;
        return true;
    }
    return false;
}

bool TBrowseDirectoryDlg::Execute() {
    std::string picked = PickFolder(Title.empty() ? Name : Title, Selection);
    // An empty pick means the dialog was cancelled, so Selection stays as it was.
    if (picked.empty()) return false;
    Selection = picked;
    return true;
}

// A common dialog asks its question under its title (its name when it has none), OK by default.
static bool ExecuteCommonDialog(const std::string& title, const std::string& name,
                                DialogRequest::Kind kind) {
    DialogRequest req;
    req.kind = kind;
    req.caption = title;
    req.text = title.empty() ? name : title;
    req.buttons = mbOKCancel;
    req.defaultAnswer = mrOk;
    // Only the answer's result counts; its value is not used.
    return Application->Answerer().Answer(req).result == mrOk;
}

bool TPrintDialog::Execute() { return ExecuteCommonDialog(Title, Name, DialogRequest::Print); }

bool TCommonDialog::Execute() { return ExecuteCommonDialog(Title, Name, DialogRequest::Message); }

}  // namespace vcl
