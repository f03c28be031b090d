// The main window: the main pages with their tab strip, the collapsible option area with its
// tab strip, and the message panel at the bottom. Laid out in code: its eleven pages are built
// from the same few patterns (labelled groups of boxes, a grid with a button column).
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>

#include "engine/path_helpers.h"
#include "platform/qt/binder.h"
#include "ui/forms.h"
#include "ui/screens/screens.h"

namespace screens {

namespace {

// Sets the Qt object name and hands back the same pointer, typed as it came in, so a widget can be
// made and named in one expression. The findChild lookups later in this file find widgets only by
// these names.
template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// A plain label whose text may be left empty for the program to fill in later. With no parent, the
// label is reparented to the widget of whatever layout it is added to.
QLabel* Label(const char* name, const QString& text = {}, QWidget* parent = nullptr) {
    auto* l = Named(new QLabel(text, parent), name);
    return l;
}

// A value label: sunken, so that an empty value still reads as a field.
QLabel* Value(const char* name, int minWidth = 70) {
    auto* l = Named(new QLabel, name);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    // minWidth is only a lower bound. The horizontal policy stays at the label's default, so a
    // field may still grow wider where its row has room, while its height is pinned below.
    l->setMinimumWidth(minWidth);
    // A field keeps its height in a row that grows: a taller frame would read as a text box.
    l->setSizePolicy(l->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Not selectable, as the program's labels never were: a selectable label keeps a text
    // document that it lays out again at every new text, and a run changes these constantly.
    return l;
}

// One-line makers for check boxes, radio buttons and push buttons: each only constructs the widget
// with its text and names it.
QCheckBox* Check(const char* name, const QString& text) { return Named(new QCheckBox(text), name); }
QRadioButton* Radio(const char* name, const QString& text) { return Named(new QRadioButton(text), name); }
QPushButton* Button(const char* name, const QString& text) { return Named(new QPushButton(text), name); }

// A width of zero leaves the edit's size to its layout. Any other width becomes the minimum, and
// half as much again becomes the maximum, with integer division: 110 gives 110 to 165 pixels, 90
// gives 90 to 135 and 50 gives 50 to 75.
QLineEdit* Edit(const char* name, int width = 0) {
    auto* e = Named(new QLineEdit, name);
    if (width) {
        e->setMinimumWidth(width);
        e->setMaximumWidth(width + width / 2);
    }
    return e;
}

QComboBox* Combo(const char* name, bool editable) {
    auto* c = Named(new QComboBox, name);
    c->setEditable(editable);
    // With NoInsert, text typed into an editable combo and confirmed with Enter stays in the edit
    // field and is not added to the item list.
    c->setInsertPolicy(QComboBox::NoInsert);
    // The size hint follows a minimum content length of 12 characters rather than the longest
    // item, so a long entry in the list does not widen the page.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    return c;
}

// The group box takes over the layout. A null name leaves the object name empty, which suits
// groups that nothing looks up by name.
QGroupBox* Group(const QString& title, QLayout* layout, const char* name = nullptr) {
    auto* g = new QGroupBox(title);
    if (name) g->setObjectName(name);
    g->setLayout(layout);
    return g;
}

// The stretch after the last widget keeps the widgets packed at the top of the column however tall
// its group grows.
QVBoxLayout* Column(std::initializer_list<QWidget*> widgets) {
    auto* l = new QVBoxLayout;
    for (QWidget* w : widgets) l->addWidget(w);
    l->addStretch(1);
    return l;
}

// Every page built here ends as a bare widget holding one layout. Installing the layout reparents
// every widget in it to that widget.
QWidget* Page(QLayout* layout) {
    auto* p = new QWidget;
    p->setLayout(layout);
    return p;
}

// Defaults shared by every table in the window. A caller may change them afterwards, as the build
// grid does with the last-section stretch.
QTableView* Grid(const char* name) {
    auto* t = Named(new QTableView, name);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setHighlightSections(false);
    t->setAlternatingRowColors(true);
    t->setWordWrap(false);                  // one line per row, however long a folder is
    t->setTextElideMode(Qt::ElideMiddle);  // a long folder keeps its last part in sight
    t->setMinimumHeight(120);
    return t;
}

// A batch grid shows its rows' number, folders and direction: the options a row carries in its
// further columns are the option pages' to show, and the blank row that saving or reading a
// list adds at the grid's end (to end an edit) holds nothing to show.
void BatchGridLook(QTableView* grid) {
    // Both values are dynamic properties set on the view itself. Their effect depends on the code
    // that reads them by these names.
    grid->setProperty("columnsShown", 4);
    grid->setProperty("hidesEmptyRowsAtEnd", true);
}

QListView* List(const char* name, int minHeight) {
    auto* l = Named(new QListView, name);
    l->setMinimumHeight(minHeight);
    return l;
}

// --- main pages

QWidget* FolderSide(bool source) {
    // One side of the folder page: the flag picks every object name, so the two sides share one
    // layout but bind to different fields. Spare height goes to the folder list and the file list
    // in the ratio 2:3.
    auto* box = new QVBoxLayout;
    auto* title = new QLabel(source ? "<b>Source</b>" : "<b>Target</b>");
    box->addWidget(title);
    auto* drive = Combo(source ? "SourceDriveBox" : "TargetDriveBox", false);
    box->addWidget(drive);
    auto* folders = List(source ? "DirectoryListBox1" : "DirectoryListBox2", 110);
    box->addWidget(folders, 2);
    auto* files = List(source ? "SourceFileList" : "TargetFileList", 130);
    box->addWidget(files, 3);
    auto* facts = new QGridLayout;
    facts->addWidget(Check(source ? "SourceViewCompressed" : "TargetViewCompressed", "View Compressed"), 0, 0);
    facts->addWidget(new QLabel("Files:"), 0, 1, Qt::AlignRight);
    facts->addWidget(Value(source ? "SourceFileCount" : "TargetFileCount", 60), 0, 2);
    facts->addWidget(new QLabel("Size:"), 0, 3, Qt::AlignRight);
    facts->addWidget(Value(source ? "SourceDirSize" : "TargetDirSize", 80), 0, 4);
    facts->addWidget(new QLabel("Free space:"), 1, 0, Qt::AlignRight);
    // The free-space field spans columns 1 and 2, so it sits under the Files caption and the file
    // count.
    facts->addWidget(Value(source ? "SDriveSpaceValue" : "TDriveSpaceValue", 80), 1, 1, 1, 2);
    // Only the target side shows the space left after a sync. On the source side, row 1 columns 3
    // and 4 stay empty.
    if (!source) {
        facts->addWidget(new QLabel("After sync:"), 1, 3, Qt::AlignRight);
        facts->addWidget(Value("RemainingTargetSpace", 80), 1, 4);
    }
    // Column 4 takes all spare width, so the size fields widen while the check box and captions
    // keep their natural width.
    facts->setColumnStretch(4, 1);
    box->addLayout(facts);
    return Page(box);
}

// Both sides get stretch 1 and the arrow button 0. The sides therefore split the width evenly, and
// the button keeps its own size, centred vertically between them.
QWidget* FolderSelectionPage() {
    auto* row = new QHBoxLayout;
    row->addWidget(FolderSide(true), 1);
    auto* image = Named(new QToolButton, "Image1");
    image->setIcon(image->style()->standardIcon(QStyle::SP_ArrowRight));
    image->setIconSize(QSize(32, 32));
    image->setAutoRaise(true);
    image->setToolTip("Synchronize");
    row->addWidget(image, 0, Qt::AlignVCenter);
    row->addWidget(FolderSide(false), 1);
    return Page(row);
}

QWidget* SynchronizePage() {
    auto* page = new QVBoxLayout;
    auto* pair = new QGridLayout;
    // The row captions are the look's own: the SyncSource / SyncTarget labels hold the folders
    // themselves for the program, which the value fields show.
    pair->addWidget(new QLabel("Synchronize Source:"), 0, 0);
    pair->addWidget(Value("SourcePath", 300), 0, 1);
    pair->addWidget(new QLabel("To Target:"), 1, 0);
    pair->addWidget(Value("TargetPath", 300), 1, 1);
    pair->setColumnStretch(1, 1);
    page->addWidget(Group("Folder Pair", pair));

    auto* opts = new QGridLayout;
    opts->addWidget(Check("SyncOptIncludeSub", "Include Sub-Folders"), 0, 0);
    opts->addWidget(Check("SyncOptReplicate", "Replicate Folders"), 1, 0);
    opts->addWidget(Check("SyncOptUseCompression", "Use Compression"), 2, 0);
    opts->addWidget(Check("SyncOptAdd", "Added:"), 0, 1);
    opts->addWidget(Value("TotFilesAdded", 90), 0, 2);
    opts->addWidget(Check("SyncOptUpdate", "Updated:"), 1, 1);
    opts->addWidget(Value("TotFilesUpdated", 90), 1, 2);
    opts->addWidget(new QLabel("Bytes:"), 2, 1, Qt::AlignRight);
    opts->addWidget(Value("TotFileSize", 90), 2, 2);
    opts->addWidget(new QLabel("Checked:"), 0, 3, Qt::AlignRight);
    opts->addWidget(Value("TotalFilesCheckedValue", 90), 0, 4);
    opts->addWidget(new QLabel("Files:"), 1, 3, Qt::AlignRight);
    opts->addWidget(Value("TotalFileCount", 90), 1, 4);
    opts->addWidget(Label("FolderCountLabel", "Folders remaining to be synchronized"), 2, 3, Qt::AlignRight);
    opts->addWidget(Value("PreFolderCount", 90), 2, 4);
    opts->setColumnStretch(5, 1);
    page->addWidget(Group("Options and Totals", opts));

    // The three gauges in one column, as wide as each other: the file's under the file's name.
    auto* prog = new QGridLayout;
    prog->addWidget(new QLabel("File:"), 0, 0);
    prog->addWidget(Value("CurrentFileName", 200), 0, 1);
    prog->addWidget(Value("ActiveFileSize", 80), 0, 2);
    // The file gauge spans the name and size columns, as do the other two gauges. All three are
    // exactly as wide as the two fields above them.
    prog->addWidget(Named(new QProgressBar, "FileGauge"), 1, 1, 1, 2);
    prog->addWidget(new QLabel("Folder:"), 2, 0);
    prog->addWidget(Named(new QProgressBar, "DirGauge"), 2, 1, 1, 2);
    prog->addWidget(new QLabel("Total:"), 3, 0);
    prog->addWidget(Named(new QProgressBar, "FolderGauge"), 3, 1, 1, 2);
    // The two notes span all three columns and start empty; their text comes from whatever binds
    // these names.
    prog->addWidget(Label("UseFileDatesLabel"), 4, 0, 1, 3);
    auto* comp = Label("CompressionMessage");
    comp->setStyleSheet("color: #800000;");
    prog->addWidget(comp, 5, 0, 1, 3);
    prog->setColumnStretch(1, 1);
    prog->setVerticalSpacing(10);
    page->addWidget(Group("Progress", prog));

    // The page is as tall as the Folder Selection page: the room it does not need goes to its
    // rows, each group growing by its number of rows, so that no blank band opens between the
    // groups or above the buttons.
    // The progress group's two notes under the gauges (one mostly hidden) keep their height.
    const std::pair<QGridLayout*, int> growing[] = {{pair, 2}, {opts, 3}, {prog, 4}};
    // This runs after each Group call, because parentWidget is the group box only once the group
    // has taken the layout; before that it is null, and setStretchFactor would find nothing. Rows
    // 0 to count-1 grow, so the notes in rows 4 and 5 do not. The three groups share spare height
    // in the ratio 2:3:4, their row counts.
    for (const auto& [rows, count] : growing) {
        for (int r = 0; r < count; ++r) rows->setRowStretch(r, 1);
        page->setStretchFactor(rows->parentWidget(), count);
    }
    // The leading stretch pushes the three buttons to the right edge.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button("SkipFileButton", "Skip File"));
    buttons->addWidget(Button("PreReportButton", "&Create Pre-Sync Report"));
    auto* sync = Button("SyncButton", "&Synchronize");
    sync->setMinimumWidth(140);
    buttons->addWidget(sync);
    page->addLayout(buttons);
    return Page(page);
}

// Lays out an optional row above a grid, with the grid's buttons in a column on its right. The
// grid gets stretch 1 both across and down, so it takes the page's spare room while the row above
// and the button column keep their natural size. The trailing stretch keeps the buttons at the
// top.
QWidget* GridWithButtons(const char* grid, std::initializer_list<QWidget*> buttons, QLayout* above = nullptr) {
    auto* page = new QVBoxLayout;
    if (above) page->addLayout(above);
    auto* row = new QHBoxLayout;
    row->addWidget(Grid(grid), 1);
    auto* col = new QVBoxLayout;
    for (QWidget* b : buttons) col->addWidget(b);
    col->addStretch(1);
    row->addLayout(col);
    page->addLayout(row, 1);
    return Page(page);
}

QWidget* BuildBatchPage() {
    auto* top = new QGridLayout;
    top->addWidget(new QLabel("Description:"), 0, 0);
    top->addWidget(Edit("DescriptionEdit"), 0, 1);
    top->addWidget(Label("Label24", "Batch File:"), 0, 2);
    top->addWidget(Edit("OpenBatchFileEdit", 220), 0, 3);
    // The description edit takes the spare width of the top row; the batch file edit stays between
    // 220 and 330 pixels.
    top->setColumnStretch(1, 1);
    QWidget* page = GridWithButtons("BuildBatchGrid",
                                    {Button("NewBatchFile", "&New"), Button("OpenBatchFile", "&Open"),
                                     Button("SaveBatchFile", "&Save"), Button("AddBatchItem", "&Add"),
                                     Button("UpdateBatchItem", "&Update"), Button("DeleteBatchItem", "&Delete")},
                                    top);
    // The program gives both folder columns one width: the second is not stretched past it.
    auto* grid = page->findChild<QTableView*>("BuildBatchGrid");
    // This relies on findChild finding the grid by the name given to GridWithButtons above, which
    // returns null for any other name. Both names must change together.
    grid->horizontalHeader()->setStretchLastSection(false);
    BatchGridLook(grid);
    return page;
}

// --- option pages

QWidget* FileOptionsPage() {
    auto* attrs = Group("File Attributes", Column({Check("CheckNormal", "Normal"), Check("CheckArchive", "Archive"),
                                                   Check("CheckReadOnly", "Read Only"), Check("CheckSystem", "System"),
                                                   Check("CheckHidden", "Hidden")}));
    auto* filters = new QVBoxLayout;
    filters->addWidget(Group("File Filters", Column({Combo("IncludeString", true)})));
    auto* excl = new QGridLayout;
    // The exclusion combo spans all three columns, above the two size rows.
    excl->addWidget(Combo("ExcludeString", true), 0, 0, 1, 3);
    excl->addWidget(new QLabel("<"), 1, 0);
    excl->addWidget(Edit("MinFileSize", 110), 1, 1);
    excl->addWidget(new QLabel("bytes"), 1, 2);
    excl->addWidget(new QLabel(">"), 2, 0);
    excl->addWidget(Edit("MaxFileSize", 110), 2, 1);
    excl->addWidget(new QLabel("bytes"), 2, 2);
    excl->setColumnStretch(2, 1);
    filters->addWidget(Group("File Exclusions", excl));
    filters->addStretch(1);

    auto* dates = new QGridLayout;
    // All three radio buttons end up in the one File Dates group box. Qt's auto-exclusivity among
    // sibling radio buttons then lets only one of them be checked at a time.
    dates->addWidget(Radio("UseDatesFromTo", "From:"), 0, 0);
    auto* from = Edit("UseDateFrom", 90);
    from->setPlaceholderText("mm/dd/yy");
    dates->addWidget(from, 0, 1);
    dates->addWidget(Label("Label12", "To:"), 0, 2);
    auto* to = Edit("UseDateTo", 90);
    to->setPlaceholderText("mm/dd/yy");
    dates->addWidget(to, 0, 3);
    dates->addWidget(Button("TodayFrom", "Today"), 0, 4);
    dates->addWidget(Radio("UseDatesNoDays", "Today and Past"), 1, 0);
    dates->addWidget(Edit("PastDaysCount", 50), 1, 1);
    dates->addWidget(Label("DaysLabel", "Days"), 1, 2);
    dates->addWidget(Radio("UseDatesAll", "All"), 2, 0);
    dates->addWidget(Label("Label13", "Files dated:"), 3, 0);
    dates->addWidget(Label("DateFromLabel"), 3, 1);
    dates->addWidget(Label("DateToLabel"), 3, 3);
    // Column 5 holds nothing, so its stretch soaks up spare width and the date fields keep their
    // widths. Likewise, the empty row 4 takes spare height and keeps the rows at the top.
    dates->setColumnStretch(5, 1);
    dates->setRowStretch(4, 1);

    auto* misc = Group("Misc File Options",
                       Column({Check("CreateSubFolder", "Create Sub-Folder"),
                               Check("IncludeSubFolderOption", "Include Sub-Folders"),
                               Check("AddFilesOption", "Add Files"), Check("UpdateFilesOption", "Update Files"),
                               Check("ReplicateFolders", "Replicate Folders"),
                               Check("DeleteUnmatched", "Delete Unmatched")}));
    // The attribute and misc groups keep their natural width; the filter column and the dates
    // group share the rest equally, at stretch 2 each.
    auto* row = new QHBoxLayout;
    row->addWidget(attrs);
    row->addLayout(filters, 2);
    row->addWidget(Group("File Dates", dates), 2);
    row->addWidget(misc);
    return Page(row);
}

QWidget* CompressionPage() {
    auto* left = new QVBoxLayout;
    left->addWidget(Check("UseCompression", "Use Compression"));
    left->addWidget(Named(new QGroupBox("Compress/Expand"), "CompressExpand"));
    auto* ext = new QHBoxLayout;
    ext->addWidget(Label("CompressedFileExtLabel", "Compressed Folder File Extension"));
    ext->addWidget(Edit("CompressedFileExt", 70));
    ext->addStretch(1);
    left->addLayout(ext);
    left->addStretch(1);
    auto* pw = new QGridLayout;
    pw->addWidget(new QLabel("Password:"), 0, 0);
    pw->addWidget(Edit("PassWordName", 200), 0, 1);
    pw->addWidget(Button("SavePassword", "Save Password"), 1, 0);
    pw->addWidget(Button("ChgPassWordButton", "Change Password"), 1, 1);
    // The admin button spans both columns, under the other two. The stretch on the empty row 3
    // below keeps the password controls at the top.
    pw->addWidget(Button("SetAdminPW", "Set Admin Password"), 2, 0, 1, 2);
    pw->setRowStretch(3, 1);
    auto* row = new QHBoxLayout;
    row->addLayout(left, 1);
    // The left column and the two groups beside it each get a third of the spare width.
    row->addWidget(Named(new QGroupBox("Compression Speed"), "CompressionSpeed"), 1);
    row->addWidget(Group("Password - Encryption", pw, "PasswordEncrypt"), 1);
    return Page(row);
}

QWidget* ReportingPage() {
    auto* logs = new QGridLayout;
    logs->addWidget(Check("UseLogFileCheck", "Use &Log File"), 0, 0);
    logs->addWidget(Edit("LogFileName"), 0, 1);
    logs->addWidget(Button("ViewLog", "Vi&ew"), 0, 2);
    logs->addWidget(Check("ReportLogOverwrite", "Overwrite"), 0, 3);
    logs->addWidget(new QLabel("Pre-Sync Report:"), 1, 0);
    logs->addWidget(Edit("PreReportFileName"), 1, 1);
    logs->addWidget(Button("ViewPreLog", "V&iew"), 1, 2);
    logs->addWidget(Check("ReportPreLogOverwrite", "Overwrite"), 1, 3);
    logs->addWidget(new QLabel("Max Log File Size:"), 2, 0);
    auto* limit = new QHBoxLayout;
    limit->addWidget(Edit("MaxLogFileSize", 90));
    limit->addWidget(new QLabel("bytes"));
    limit->addStretch(1);
    // A nested row lets the size edit and its unit share one grid cell, in the column of the log
    // file name.
    logs->addLayout(limit, 2, 1);
    logs->addWidget(Check("ReportIncludeOptions", "Include Options"), 2, 3);
    logs->setColumnStretch(1, 1);
    logs->setRowStretch(3, 1);
    auto* items = new QGridLayout;
    // Nine checks in reading order; their position in this table decides their place in the grid
    // below.
    const std::pair<const char*, const char*> checks[] = {
        {"ReportAddedFilesCheck", "Added Files"},     {"ReportUpdateFilesCheck", "Updated Files"},
        {"ReportFileSizeCheck", "File Size"},         {"ReportFileDateCheck", "File Date"},
        {"ReportFileTimeCheck", "File Time"},         {"ReportFileErrorsCheck", "File I/O Errors"},
        {"ReportDirectoryCreationCheck", "Folder Creation"}, {"ReportAppErrorsCheck", "Application Errors"},
        {"ReportEmptyFoldersCheck", "Empty Folders"}};
    int i = 0;
    for (const auto& [name, text] : checks) {
        // The grid is filled column by column, five rows each: i / 5 is the column and i % 5 the
        // row. The first five checks fill column 0; the sixth, File I/O Errors (i = 5), starts
        // column 1 at row 0; the ninth (i = 8) lands at row 3 of column 1.
        items->addWidget(Check(name, text), i % 5, i / 5);
        ++i;
    }
    auto* form = Group("Report Window",
                       Column({Check("UseReportForm", "Use Report &Form"),
                               Check("ListUnMatchedFiles", "Lis&t UnMatched Files"),
                               Button("DisplayReportFormButton", "Display &Reports")}));
    auto* row = new QHBoxLayout;
    // Spare width goes 3:2:1 to the log files, the log items and the report window group.
    row->addWidget(Group("Log Files", logs), 3);
    row->addWidget(Group("Log Items", items), 2);
    row->addWidget(form, 1);
    return Page(row);
}

QWidget* RunBatchPage() {
    auto* top = new QHBoxLayout;
    top->addWidget(Check("RunBatchList", "Run Batch List"));
    top->addSpacing(12);
    top->addWidget(new QLabel("Batch List:"));
    top->addWidget(Combo("BatchFileLoadList", false), 1);
    top->addWidget(new QLabel("Current:"));
    // The batch list combo and the current file field share the spare width of the top row
    // equally.
    top->addWidget(Value("CurrentBatchFile", 120), 1);
    QWidget* page = GridWithButtons("BatchSyncGrid",
                                    {Button("OpenBatchForSync", "O&pen"), Button("ClearCurrentBatch", "C&lear"),
                                     Button("EditBatch", "&Edit")},
                                    top);
    // The same name rule as on the build page applies: findChild must find the grid under the name
    // given to GridWithButtons.
    BatchGridLook(page->findChild<QTableView*>("BatchSyncGrid"));
    return page;
}

QWidget* OvraOptionsPage() {
    auto* left = Column({Check("AlwaysOverWrite", "Always Overwrite Target Files (Ignore Date)"),
                         Check("DeleteUnMatchPriorToSync", "Delete Unmatched Files Prior to Sync"),
                         Check("CheckResetArchive", "Reset Archive Bit"),
                         Check("IgnoreTargetSpace", "Ignore Target Drive Available Space"),
                         Check("CheckSum", "Compare Check Sums")});
    // The trailing underscore only avoids the keyword auto.
    auto* auto_ = new QGridLayout;
    auto_->addWidget(Check("MonitorSourceDriveCheck", "Real-Time Monitor Source For Changes"), 0, 0, 1, 3);
    auto_->addWidget(Check("PoleEvery", "Check Source Every:"), 1, 0);
    auto_->addWidget(Edit("PoleSecs", 60), 1, 1);
    auto_->addWidget(Label("Label22", "Seconds"), 1, 2);
    auto_->addWidget(Check("RunSyncSched", "Run Sync Every"), 2, 0);
    auto_->addWidget(Edit("RunSyncEveryMin", 60), 2, 1);
    auto_->addWidget(Label("Label23", "Minutes"), 2, 2);
    // The countdown's own text says what it is ("Timer Status" until a timer writes it).
    auto_->addWidget(Value("SyncEverCountDown", 80), 3, 0, 1, 3);
    auto_->addWidget(Label("UpdateFolderList"), 4, 0, 1, 3);
    auto_->setColumnStretch(3, 1);
    // Column 3 and row 5 are empty; their stretch keeps the automation controls at the top left.
    auto_->setRowStretch(5, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(Group("Copying", left), 1);
    row->addWidget(Group("Automation", auto_), 1);
    return Page(row);
}

// The delta list with its counters: a page of the option notebook without a tab.
QWidget* TargetDeltaPage() {
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel("Add bytes:"));
    auto* add = Value("AddByteValue", 90);
    // This is called before its definition further down, which the declaration in screens.h
    // allows. The add and update totals show as byte counts, while the other counters keep their
    // plain numbers.
    ShowAsByteCount(add);
    counts->addWidget(add);
    counts->addWidget(new QLabel("Update bytes:"));
    auto* update = Value("UpdateByteValue", 90);
    ShowAsByteCount(update);
    counts->addWidget(update);
    counts->addWidget(new QLabel("Rows:"));
    counts->addWidget(Value("DeltaCount", 50));
    counts->addWidget(new QLabel("File:"));
    counts->addWidget(Value("CurrentFileNo", 50));
    counts->addWidget(new QLabel("of"));
    counts->addWidget(Value("DirFileCount", 50));
    counts->addStretch(1);
    // The counter row sits above the delta grid, and its trailing stretch keeps the counters at
    // the left.
    return GridWithButtons("TargetDeltaGrid", {Button("UpdateButton", "Update List"), Button("ClearDeltaButton", "Clear")},
                           counts);
}

// A tab strip whose tabs hang below its base line (RoundedSouth), as under a page. Tabs keep their
// natural width rather than filling the strip, and the strip starts with no tabs.
QTabBar* Tabs(const char* name) {
    auto* t = Named(new QTabBar, name);
    t->setShape(QTabBar::RoundedSouth);
    t->setDrawBase(true);
    t->setExpanding(false);
    return t;
}

}  // namespace

// Builds the whole window from top to bottom: menu bar, master panel, separator, option stack, its
// tab row and the message panel. Only the master panel gets a stretch factor, so it takes all
// spare height. Every widget built here ends up owned by the returned window.
QWidget* BuildMainWindow(TMainSyncForm&) {
    auto* window = Named(new QWidget, "MainSyncForm");
    window->setProperty("applicationWindow", true);  // the program's task-bar entry
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // setMenuBar places the bar above everything else in the layout, outside the space the panels
    // share.
    outer->setMenuBar(Named(new QMenuBar(window), "MainMenu1"));

    // The main pages and their tab strip.
    auto* master = Named(new QFrame, "MasterControlPanel");
    auto* ml = new QVBoxLayout(master);
    // No bottom margin, so the tab strip sits right on the panel's lower edge. MeasureMainWindow
    // subtracts these left and right margins when it sizes the build page.
    ml->setContentsMargins(6, 6, 6, 0);
    ml->setSpacing(0);
    auto* nb1 = Named(new QStackedWidget, "Notebook1");
    // The order of these calls gives the stack indexes: folder selection 0, synchronize 1, build
    // batch 2.
    nb1->addWidget(FolderSelectionPage());
    nb1->addWidget(SynchronizePage());
    nb1->addWidget(BuildBatchPage());
    ml->addWidget(nb1, 1);
    ml->addWidget(Tabs("TabSet1"));
    outer->addWidget(master, 1);

    // The option area.
    auto* sep = Named(new QFrame, "SeparatorPanel");
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Sunken);
    outer->addWidget(sep);
    auto* nb2 = Named(new QStackedWidget, "Notebook2");
    // Stack indexes follow this list: file options 0 through the copying and automation page 4,
    // and the delta page 5.
    for (QWidget* p : {FileOptionsPage(), CompressionPage(), ReportingPage(), RunBatchPage(), OvraOptionsPage(),
                       TargetDeltaPage()})
        nb2->addWidget(p);
    nb2->setContentsMargins(6, 4, 6, 0);
    outer->addWidget(nb2);
    auto* tabs2 = Tabs("TabSet2");
    // The margin on the tab bar and the one on its row both apply, so the strip is inset from the
    // window's sides.
    tabs2->setContentsMargins(6, 0, 6, 0);
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setContentsMargins(6, 0, 6, 0);
    tabsRow->addWidget(tabs2);
    outer->addLayout(tabsRow);

    // The message panel: status line, elapsed time, run and window buttons.
    auto* msg = Named(new QFrame, "MsgPanel");
    msg->setFrameShape(QFrame::StyledPanel);
    auto* bl = new QHBoxLayout(msg);
    bl->setContentsMargins(6, 4, 6, 4);
    auto* status = Named(new QLabel, "StatusPanel");
    status->setFrameShape(QFrame::StyledPanel);
    status->setFrameShadow(QFrame::Sunken);
    status->setMinimumWidth(260);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long text never widens the window
    bl->addWidget(status, 1);
    auto* elapsed = Value("ElapsedTime", 70);
    elapsed->setAlignment(Qt::AlignCenter);
    bl->addWidget(elapsed);
    auto* options = Named(new QToolButton, "ShowOptionsButton");
    options->setText("Options");
    options->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Down while the option area is closed (it opens below), up while it is open: the button
    // is checked exactly while the area is open.
    QIcon arrows;
    // Both pixmaps are rendered at the button's own icon size, so the two states draw at one size.
    // A tool button draws the On pixmap while it is checked and the Off one otherwise.
    const QSize arrowSize = options->iconSize();
    arrows.addPixmap(options->style()->standardIcon(QStyle::SP_TitleBarUnshadeButton).pixmap(arrowSize), QIcon::Normal,
                     QIcon::Off);
    arrows.addPixmap(options->style()->standardIcon(QStyle::SP_TitleBarShadeButton).pixmap(arrowSize), QIcon::Normal,
                     QIcon::On);
    options->setIcon(arrows);
    options->setToolTip("Show or hide the option pages");
    bl->addWidget(options);
    auto* stop = Button("StopButton", "&Stop");
    stop->setIcon(stop->style()->standardIcon(QStyle::SP_BrowserStop));
    bl->addWidget(stop);
    bl->addWidget(Button("CloseButton", "E&xit"));
    outer->addWidget(msg);
    return window;
}

// The formatter receives each caption the program sets and returns the text to show. from_chars
// reads a signed 64-bit decimal, and anything it cannot read whole passes through unchanged. For
// example, "12288" goes to FormatByteCount, and so does "-5", as -5. "12 KB" stops at the space,
// so at is not end; "+5" and " 5" fail at once; twenty nines overflow with result_out_of_range.
void ShowAsByteCount(QLabel* label) {
    qtb::SetCaptionFormat(label, [](const std::string& caption) {
        std::int64_t n = 0;
        const char* end = caption.data() + caption.size();
        const auto [at, ec] = std::from_chars(caption.data(), end, n);
        // The empty test keeps an empty caption empty, whatever from_chars makes of an empty
        // range.
        if (ec != std::errc() || at != end || caption.empty()) return QString::fromStdString(caption);
        return QString::fromStdString(FormatByteCount(n));
    });
}

// Copies widget sizes into the form's models by object name. Polishing and activating the layout
// first makes the size hints reflect the style and the finished layout, so this must run on a
// window built by BuildMainWindow.
void MeasureMainWindow(TMainSyncForm& f, QWidget* window) {
    window->ensurePolished();
    if (window->layout()) window->layout()->activate();
    auto size = [&](vcl::TControl& model, const char* name) {
        QWidget* w = window->findChild<QWidget*>(name);
        if (!w) return;
        // Each dimension takes the larger of the preferred and minimum hints: a hint of 300x20
        // with a minimum of 320x18 gives 320x20. A name that is not found leaves its model as it
        // was.
        QSize s = w->sizeHint().expandedTo(w->minimumSizeHint());
        model.Width = s.width();
        model.Height = s.height();
    };
    size(f.MasterControlPanel, "MasterControlPanel");
    size(f.MsgPanel, "MsgPanel");
    size(f.Notebook1, "Notebook1");
    size(f.Notebook2, "Notebook2");
    size(f.TabSet1, "TabSet1");
    size(f.TabSet2, "TabSet2");
    size(f.SeparatorPanel, "SeparatorPanel");
    // Panels tell the sides apart by the target tree's left edge.
    if (QWidget* tree = window->findChild<QWidget*>("DirectoryListBox2"))
        f.DirectoryListBox2.Left = tree->mapTo(window, QPoint(0, 0)).x();
    // The master panel is as wide as the whole window's widest part.
    f.MasterControlPanel.Width = std::max<int>(f.MasterControlPanel.Width, window->sizeHint().width() - 15);
    // The build grid's width as the window will show it: its page laid out as wide as the main
    // pages will be (the window is the master panel's width + 15).
    auto* master = window->findChild<QWidget*>("MasterControlPanel");
    auto* grid = window->findChild<QWidget*>("BuildBatchGrid");
    // Each pointer is checked before use. If any is missing, the build grid's model width keeps
    // the value it had.
    if (master && master->layout() && grid && grid->parentWidget() && grid->parentWidget()->layout()) {
        const QMargins m = master->layout()->contentsMargins();
        QWidget* page = grid->parentWidget();
        // The page is made as wide as the window minus the master layout's left and right margins
        // (6 each as built), at its preferred height. A master width of 625 gives 625 + 15 - 12 =
        // 628.
        page->resize(f.MasterControlPanel.Width + 15 - m.left() - m.right(), page->sizeHint().height());
        // activate lays the page out at once, so the grid's width read next already reflects the
        // new page width rather than the page's previous size.
        page->layout()->activate();
        f.BuildBatchGrid.Width = grid->width();
    }
}

}  // namespace screens
