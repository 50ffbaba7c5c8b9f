/*
 * Builds the loader's main window in code and carries it through start-up and closing. The
 * constructor places the controls of four tab pages, connects the buttons and takes the window's
 * lock, but leaves the folders and stored settings alone. FormCreate must run next: it finds the
 * emulator, fills WindowsFolder and EmulatorFolder, loads the settings into the controls and binds
 * the CD library. SaturnFolder, UserIniPath and BaseIniPath give usable paths only after that.
 * Quit buttons and the title bar's close button both end in closeEvent, where FormClose saves the
 * settings and unloads the library.
 */
#include "loader/main_form.h"

#include "loader/dialogs.h"
#include "loader/form_layout.h"
#include "loader/settings.h"
#include "loader/strings.h"
#include "platform/cd_library.h"
#include "platform/file_names.h"
#include "platform/instance_lock.h"
#include "platform/optical_drives.h"
#include "platform/profile.h"
#include "platform/windows_folder.h"
#include "update/staged_tree.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The controls sit at fixed pixel positions, so these sizes and the coordinates below depend on
// each other. A group box ends at 4 + 197 = 201, which leaves 10 of the 211 pixels for the tab
// widget's frame.
constexpr int kClientWidth = 211;
constexpr int kClientHeight = 357;

// The emulator's program file, looked for in a folder ignoring letter case.
constexpr char kEmulatorProgram[] = "vestrel";
constexpr char kEmulatorFilter[] = "Vestrel|vestrel";

// The About text; its last line is replaced at start-up with the build date.
constexpr char kAboutText[] =
    "Morvanti Loader keeps the settings of the vestrel emulator, prepares disc images and "
    "starts the emulator on them or on a CD-ROM drive.\n"
    "\n"
    "It uses four programs of its own: satconv (region patch of an image), joytokey (joypad "
    "to keyboard), gentoc (TOC from a CUE sheet) and iso2raw (ISO to raw image).\n"
    "\n"
    "CD-ROM drives are read through the loader's own CD library.\n"
    "\n"
    "Please report bugs with the button \"Send BUG'S Raport\" below.\n"
    "\n"
    "Thanks to everyone who tried the loader and told us what went wrong.\n"
    "\n"
    "(build date)";

// Groups share one left edge and width; just the vertical position and height vary. Controls
// created with the group as parent are placed relative to the group's corner, so a group can move
// without touching them.
QGroupBox* PlaceGroup(QWidget* parent, const char* name, const char* title, int y, int height) {
    QGroupBox* group = Place<QGroupBox>(parent, name, 4, y, 197, height);
    group->setTitle(title);
    return group;
}

// The default width suits a button at x = 8 inside a group: 8 + 181 leaves 8 of the group's 197
// pixels on the right.
QPushButton* PlaceButton(QWidget* parent, const char* name, const char* caption, int x, int y,
                         int width = 181) {
    return PlaceWithText<QPushButton>(parent, name, caption, x, y, width, 22);
}

QCheckBox* PlaceCheckBox(QWidget* parent, const char* name, const char* caption, int y) {
    return PlaceWithText<QCheckBox>(parent, name, caption, 8, y, 183, 17);
}

// An edit that takes at most maxLength typed characters; a text put in by the program is
// kept whole, as stored.
QLineEdit* PlaceSizeEdit(QWidget* parent, const char* name, const char* text, int x, int y,
                         int maxLength) {
    QLineEdit* edit = PlaceWithText<QLineEdit>(parent, name, text, x, y, 50, 21);
    LimitTypedLength(edit, maxLength);
    return edit;
}

// Tabs with less room beside their captions, so the four page tabs fit the narrow window.
class CompactTabStyle : public QProxyStyle {
public:
    // Changes one measure, the horizontal space around a tab's caption, and passes the others on
    // to the base style.
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override {
        if (metric == PM_TabBarTabHSpace) return 8;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// addTab makes the tab widget the parent of the page, so the page is deleted with it and needs no
// owner here.
QWidget* AddPage(QTabWidget* pages, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, caption);
    return page;
}

// Resolves the path without regard to letter case, then tests it. With the error_code overload a
// missing or unreachable path gives false instead of an exception; a folder of that name gives
// false too.
bool IsFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(FindNoCase(path), error);
}

}  // namespace

// CustomizeWindowHint drops the default decorations, so the title bar gets just the hints named
// here and no minimise or maximise button. The environment is copied, but its dialogs pointer is
// not owned: the object it points to must outlive the window.
TLoaderByDervo::TLoaderByDervo(const LoaderEnvironment& environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      environment(environment) {
    setObjectName(kLoaderWindowClass);
    setWindowTitle("Loader");
    // Where a requested face is not installed, Qt tries these substitutes in the order given. They
    // are registered before the first font is made, and CreateAboutPage relies on the "MS Serif"
    // entry as well.
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans Condensed", "Liberation Sans Narrow",
                                                 "Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("MS Serif", {"DejaVu Serif", "Liberation Serif"});
    // The forms were laid out for a narrow 8-point face; a condensed face at 10 pixels keeps
    // their captions inside the controls.
    QFont font("MS Sans Serif");
    font.setPixelSize(10);
    setFont(font);
    // Nothing here is arranged by a layout that could follow a new size, so the window cannot be
    // resized.
    setFixedSize(kClientWidth, kClientHeight);

    PageControl1 = Place<QTabWidget>(this, "PageControl1", 0, 0, kClientWidth, kClientHeight);
    // QWidget::setStyle does not take ownership, so the style is given a parent that deletes it.
    // It is set on the tab bar alone; the pages keep the application's style.
    auto* tabStyle = new CompactTabStyle;
    tabStyle->setParent(PageControl1);
    PageControl1->tabBar()->setStyle(tabStyle);
    // The order of these calls is the order of the tabs, which is not that of the numbers:
    // TabSheet4 stands before TabSheet3.
    TabSheet1 = AddPage(PageControl1, "TabSheet1", "General");
    TabSheet2 = AddPage(PageControl1, "TabSheet2", "Config");
    TabSheet4 = AddPage(PageControl1, "TabSheet4", "Emu Tools");
    TabSheet3 = AddPage(PageControl1, "TabSheet3", "About");
    // The control pointers have no value until these four calls, so ConnectHandlers, which reads
    // the buttons, has to come after them.
    CreateGeneralPage();
    CreateConfigPage();
    CreateEmuToolsPage();
    CreateAboutPage();
    ConnectHandlers();

    // Kept in a member and so held until the window object is destroyed. The settings that
    // closeEvent saves are therefore written while the lock is still held.
    presence = NamedLock::Acquire(kLoaderWindowClass);
}

// A joystick tool still running must not outlive the loader. The destructor is defined in this
// file because the header only declares CdLibrary, NamedLock and QProcess, and their unique_ptr
// members need the complete types to delete them.
TLoaderByDervo::~TLoaderByDervo() { EndJoyToKey(); }

// The groups are stacked with gaps of 2 pixels: the first ends at 2 + 70 = 72 and the next starts
// at 74, that one ends at 166 and the third starts at 168. Changing one height means moving what
// is below it.
void TLoaderByDervo::CreateGeneralPage() {
    QWidget* page = TabSheet1;
    GroupBox2 = PlaceGroup(page, "GroupBox2", "CD-ROM drive select", 2, 70);
    ComboBox1 = Place<QComboBox>(GroupBox2, "ComboBox1", 8, 18, 181, 21);
    Button22 = PlaceButton(GroupBox2, "Button22", "Config CD-ROM drives", 8, 43);

    GroupBox3 = PlaceGroup(page, "GroupBox3", "Fullscreen resolution", 74, 92);
    ComboBox2 = Place<QComboBox>(GroupBox3, "ComboBox2", 8, 18, 100, 21);
    // Items are added in table order, so an index in the list is also the index in kResolutions.
    // The region list below keeps the same rule with kRegions, and kDefaultRegionIndex counts on
    // it.
    for (const ResolutionEntry& resolution : kResolutions) ComboBox2->addItem(resolution.name);
    ComboBox2->setCurrentIndex(0);
    CheckBox7 = PlaceWithText<QCheckBox>(GroupBox3, "CheckBox7", "Custom", 116, 20, 75, 17);
    Edit1 = PlaceSizeEdit(GroupBox3, "Edit1", "800", 8, 44, 6);
    Label1 = PlaceWithText<QLabel>(GroupBox3, "Label1", "X", 62, 44, 10, 21);
    Edit2 = PlaceSizeEdit(GroupBox3, "Edit2", "600", 76, 44, 6);
    CheckBox8 = PlaceCheckBox(GroupBox3, "CheckBox8", "Start Full Screen", 69);

    GroupBox1 = PlaceGroup(page, "GroupBox1", "Region options", 168, 112);
    ComboBox3 = Place<QComboBox>(GroupBox1, "ComboBox3", 8, 18, 181, 21);
    for (const RegionEntry& region : kRegions) ComboBox3->addItem(region.name);
    ComboBox3->setCurrentIndex(kDefaultRegionIndex);
    CheckBox3 = PlaceCheckBox(GroupBox1, "CheckBox3", "Auto choose CUE/BIN region", 42);
    CheckBox1 = PlaceCheckBox(GroupBox1, "CheckBox1", "Auto choose CD-ROM region", 59);
    CheckBox2 = PlaceCheckBox(GroupBox1, "CheckBox2", "Force Region", 76);
    CheckBox9 = PlaceCheckBox(GroupBox1, "CheckBox9", "Check CUE correctness", 93);

    // Two columns fill the width of a group: 4 + 97 = 101, then 104 + 97 = 201.
    Button1 = PlaceButton(page, "Button1", "Run CD", 4, 283, 97);
    Button2 = PlaceButton(page, "Button2", "Run CUE / BIN", 104, 283, 97);
    Button3 = PlaceButton(page, "Button3", "Run last CUE / BIN", 4, 307, 97);
    ExitButton = PlaceButton(page, "ExitButton", "Quit", 104, 307, 97);
}

void TLoaderByDervo::CreateConfigPage() {
    QWidget* page = TabSheet2;
    GroupBox4 = PlaceGroup(page, "GroupBox4", "Saturn Memory", 2, 64);
    CheckBox4 = PlaceCheckBox(GroupBox4, "CheckBox4", "Clear Saturn memory automaticly", 18);
    Button8 = PlaceButton(GroupBox4, "Button8", "Clear Saturn memory now", 8, 37);

    GroupBox5 = PlaceGroup(page, "GroupBox5", "Keyboard configuration", 68, 150);
    Button9 = PlaceButton(GroupBox5, "Button9", "Configure 1st player keyboard", 8, 17);
    CheckBox10 = PlaceCheckBox(GroupBox5, "CheckBox10", "Enable 1st player joypad emulation", 42);
    Button11 = PlaceButton(GroupBox5, "Button11", "Configure 1st player joypad", 8, 61);
    Button5 = PlaceButton(GroupBox5, "Button5", "AutoConfigure 1st player joypad", 8, 85);
    CheckBox6 = PlaceCheckBox(GroupBox5, "CheckBox6", "Enable 2nd player", 110);
    Button10 = PlaceButton(GroupBox5, "Button10", "Configure 2nd player keyboard", 8, 127);

    GroupBox10 = PlaceGroup(page, "GroupBox10", "Emu Dir / Cfg", 218, 113);
    StaticText2 = PlaceWithText<QLabel>(GroupBox10, "StaticText2", "Morvanti Saturn directory:", 8,
                                        16, 181, 14);
    // Created without text; FormCreate shows the emulator's folder here once it is known.
    StaticText3 = Place<QLabel>(GroupBox10, "StaticText3", 8, 30, 181, 14);
    Button16 = PlaceButton(GroupBox10, "Button16", "Set Morvanti Directory", 8, 44);
    Button21 = PlaceButton(GroupBox10, "Button21", "Show Morvanti Directory", 8, 67);
    // Two buttons share one row and end level with the full-width ones: 100 + 89 = 189 = 8 + 181.
    Button17 = PlaceButton(GroupBox10, "Button17", "Reset config", 8, 90, 89);
    Button24 = PlaceButton(GroupBox10, "Button24", "Quit", 100, 90, 89);
}

void TLoaderByDervo::CreateEmuToolsPage() {
    QWidget* page = TabSheet4;
    GroupBox7 = PlaceGroup(page, "GroupBox7", "Sega Saturn CD-ROM game info", 2, 48);
    // Stays empty until FormCreate copies the drive letters from ComboBox1.
    ComboBox4 = Place<QComboBox>(GroupBox7, "ComboBox4", 8, 18, 96, 21);
    Button4 = PlaceButton(GroupBox7, "Button4", "Show info", 108, 17, 81);

    GroupBox8 = PlaceGroup(page, "GroupBox8", "Tools", 52, 46);
    Button14 = PlaceButton(GroupBox8, "Button14", "Give me tools", 8, 17);

    GroupBox9 = PlaceGroup(page, "GroupBox9", "Sega Saturn CUE+BIN / ISO info", 100, 46);
    Button15 = PlaceButton(GroupBox9, "Button15", "Show info", 8, 17);

    GroupBox11 = PlaceGroup(page, "GroupBox11", "Manual Edit", 148, 70);
    Button221 = PlaceButton(GroupBox11, "Button221", "Edit 'user.ini' file", 8, 17);
    Button23 = PlaceButton(GroupBox11, "Button23", "Edit 'base.ini' file", 8, 41);

    GroupBox6 = PlaceGroup(page, "GroupBox6", "CUE / BIN", 220, 110);
    Button12 = PlaceButton(GroupBox6, "Button12", "ISO + WAVE -> CUE + ISO ( 2048 )", 8, 17);
    Button13 = PlaceButton(GroupBox6, "Button13", "ISO + WAVE -> CUE+ BIN ( 2352 )", 8, 41);
    CheckBox5 = PlaceCheckBox(GroupBox6, "CheckBox5", "Process only ISO", 66);
    // Takes the same place as CheckBox5, so it starts hidden; the two must not be visible
    // together.
    files = Place<QComboBox>(GroupBox6, "files", 8, 66, 181, 21);
    files->hide();
    Button20 = PlaceButton(GroupBox6, "Button20", "Quit", 8, 85);
}

void TLoaderByDervo::CreateAboutPage() {
    QWidget* page = TabSheet3;
    Bevel1 = Place<QFrame>(page, "Bevel1", 4, 4, 197, 36);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    StaticText1 = PlaceWithText<QLabel>(page, "StaticText1", "About Loader", 8, 8, 189, 28);
    StaticText1->setAlignment(Qt::AlignCenter);
    QFont title("MS Serif");
    title.setPixelSize(19);
    StaticText1->setFont(title);

    Memo1 = Place<QPlainTextEdit>(page, "Memo1", 4, 44, 197, 186);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // ShowVersion later reads this text back and replaces its last line, so the text has to end in
    // a line that may be lost.
    Memo1->setPlainText(kAboutText);

    Button25 = PlaceButton(page, "Button25", "Check for update", 4, 236, 197);
    Button6 = PlaceButton(page, "Button6", "Send BUG'S Raport", 4, 260, 197);
    Button7 = PlaceButton(page, "Button7", "Homepage", 4, 284, 197);
    Button18 = PlaceButton(page, "Button18", "Quit", 4, 308, 197);
}

void TLoaderByDervo::ConnectHandlers() {
    // Pairs each button with its handler. The names do not always match: Button2 runs
    // Button21bClick and Button22 runs Button33Click. Three of the quit buttons share
    // ExitButtonClick.
    const std::pair<QPushButton*, void (TLoaderByDervo::*)()> handlers[] = {
        {ExitButton, &TLoaderByDervo::ExitButtonClick},
        {Button18, &TLoaderByDervo::ExitButtonClick},
        {Button20, &TLoaderByDervo::ExitButtonClick},
        {Button24, &TLoaderByDervo::Button24Click},
        {Button8, &TLoaderByDervo::Button8Click},
        {Button17, &TLoaderByDervo::Button17Click},
        {Button16, &TLoaderByDervo::Button16Click},
        {Button21, &TLoaderByDervo::Button21Click},
        {Button221, &TLoaderByDervo::Button221Click},
        {Button23, &TLoaderByDervo::Button23Click},
        {Button6, &TLoaderByDervo::Button6Click},
        {Button7, &TLoaderByDervo::Button7Click},
        {Button25, &TLoaderByDervo::Button25Click},
        {Button5, &TLoaderByDervo::Button5Click},
        {Button11, &TLoaderByDervo::Button11Click},
        {Button12, &TLoaderByDervo::Button12Click},
        {Button13, &TLoaderByDervo::Button13Click},
        {Button14, &TLoaderByDervo::Button14Click},
        {Button15, &TLoaderByDervo::Button15Click},
        {Button1, &TLoaderByDervo::Button1Click},
        {Button2, &TLoaderByDervo::Button21bClick},
        {Button3, &TLoaderByDervo::Button3Click},
        {Button4, &TLoaderByDervo::Button4Click},
        {Button22, &TLoaderByDervo::Button33Click},
    };
    // The clicked signal carries a bool that these handlers do not take; Qt drops the surplus
    // argument.
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, handler);
    // Both players' keyboard buttons share one handler that tells them apart by the sender. The
    // lambda copies the button pointer, because the loop variable is gone when the click comes.
    for (QPushButton* button : {Button9, Button10})
        connect(button, &QPushButton::clicked, this, [this, button] { Button9Click(button); });
}

// LoaderVersion and LoaderDate are empty before this call, so FormCreate makes it ahead of the
// version check.
void TLoaderByDervo::ShowVersion() {
    LoaderVersion = "0.8.3c";
    LoaderDate = "12-09-2005";
    setWindowTitle(QString::fromStdString("Morvanti Loader " + LoaderVersion));
    // Replaces the last line instead of adding one, so a second call does not make the text
    // longer.
    QStringList about = Memo1->toPlainText().split('\n');
    about.last() = QString::fromStdString("*** " + LoaderDate + " ***");
    Memo1->setPlainText(about.join('\n'));
    PageControl1->setCurrentWidget(TabSheet1);
}

void TLoaderByDervo::FormCreate() {
    // An update killed half-way in the loader's folder is undone before any of its files is
    // used; a running updater is left to finish its own.
    for (const std::string& problem : StagedTree::Recover(environment.ownFolder, false))
        std::fprintf(stderr, "loader: %s\n", problem.c_str());
    // A failed recovery is reported on stderr and does not stop the start-up.
    ShowVersion();

    // Drives get letters by their position in the list, from D: the first is "D:", the second
    // "E:".
    std::vector<std::string> drives = OpticalDrives(environment.deviceFolder);
    for (size_t i = 0; i < drives.size(); ++i)
        ComboBox1->addItem(QString("%1:").arg(QChar(char16_t('D' + i))));
    // Adding to an empty combo box selects the first item; this clears that selection, so no drive
    // counts as chosen before LoadInI has run.
    ComboBox1->setCurrentIndex(-1);

    // The leading :: calls the global function; inside the class the bare name means the member.
    WindowsFolder = ::WindowsFolder();
    IncludeBackslash(WindowsFolder);
    // An existing folder is no error here, and a failure to create it does not stop the start-up.
    std::error_code ignored;
    std::filesystem::create_directories(WindowsFolder + "profiles/saturn", ignored);

    // May open a file dialog. It comes before the label, the stored setting and LoadInI because
    // they need the final folder.
    FindEmulatorFolder();
    StaticText3->setText(QString::fromStdString(EmulatorFolder));
    // The folder is stored in one of two places: by StoreSettings at an ordinary start, or by the
    // reset at a version's first start. When win.ini cannot be read, neither runs.
    const bool isWinIniReadable = IsWinIniReadable();
    const IniValue emulatorFolder{kLoaderSection, "Vestrel", EmulatorFolder};
    // A first start stores the folder with the new version, so a win.ini that cannot be
    // written is said once, in the reset's box; otherwise in StoreSettings' box. The loader
    // starts anyway.
    const bool isFirstStart = isWinIniReadable && IsFirstStartOfVersion();
    if (isWinIniReadable && !isFirstStart) static_cast<void>(StoreSettings({{kWinIni, emulatorFolder}}));
    ReadLoaderAddresses();

    // Comes before LoadInI because the reset deletes configuration files and forgets the drive
    // mappings; read earlier, the controls would show settings that are gone.
    if (isFirstStart) ResetAfterVersionChange({emulatorFolder});
    LoadInI();

    // The placeholder is added after LoadInI and left unselected, so the entry is listed but not
    // chosen as a drive. ComboBox4 stays empty in this case.
    if (ComboBox1->count() == 0) {
        ComboBox1->addItem("No CD-ROM Drive");
        ComboBox1->setCurrentIndex(-1);
    } else {
        // Copied after LoadInI, so the second list starts on the drive selected in the first by
        // then.
        for (int i = 0; i < ComboBox1->count(); ++i) ComboBox4->addItem(ComboBox1->itemText(i));
        ComboBox4->setCurrentIndex(ComboBox1->currentIndex());
    }

    // Our CD library and joystick tool are part of the installation, so nothing is written
    // into the emulator's folder before the library is bound.
    if (environment.loadCdLibrary) cdLibrary = environment.loadCdLibrary();
    // Both features read drives through the library, so without it their buttons are disabled.
    Button22->setEnabled(IsCdLibraryLoaded());
    Button4->setEnabled(IsCdLibraryLoaded());
}

// Tries the loader's own folder, then the one stored in win.ini, then asks the user. The first
// that holds the program wins, so a copy beside the loader takes precedence over the stored
// folder.
void TLoaderByDervo::FindEmulatorFolder() {
    EmulatorFolder = environment.ownFolder;
    IncludeBackslash(EmulatorFolder);
    if (!IsFile(EmulatorFolder + kEmulatorProgram)) {
        // The program name is appended without adding a separator, so the stored value has to end
        // in one.
        std::string stored = ReadIniText(kWinIni, kLoaderSection, "Vestrel", "", kWholeText);
        if (IsFile(stored + kEmulatorProgram)) {
            EmulatorFolder = stored;
        } else {
            // A cancelled dialog leaves the loader's own folder in place. A chosen file only
            // supplies its folder, and the check below decides whether the emulator is really
            // there.
            OpenDialog1.filter = kEmulatorFilter;
            if (ExecuteOpenDialog()) EmulatorFolder = FolderOfFile(OpenDialog1.fileName);
        }
    }
    // Without the emulator the loader has nothing to do: the start-up goes on with the folder
    // it has, then the program ends before the window is shown.
    if (!IsFile(EmulatorFolder + kEmulatorProgram)) isTerminateRequested = true;
    // An empty stored value found the emulator in the current folder by its bare name.
    if (EmulatorFolder.empty()) {
        EmulatorFolder = environment.ownFolder;
        IncludeBackslash(EmulatorFolder);
    }
}

// The homepage and the mailbox fall back to built-in defaults when win.ini does not name them; the
// key has no default.
void TLoaderByDervo::ReadLoaderAddresses() {
    HomePageAddress = ReadIniText(kWinIni, kLoaderSection, "HomePageAddress",
                                  kDefaultHomePageAddress, kWholeText);
    BugReportMailbox = ReadIniText(kWinIni, kLoaderSection, "BugReportMailbox",
                                   kDefaultBugReportMailbox, kWholeText);
    UpdatePublicKey = ReadIniText(kWinIni, kLoaderSection, "UpdatePublicKey", "", kWholeText);
}

// The caller sets OpenDialog1.filter first. The previous file name is passed to the dialog, and a
// cancel leaves it unchanged for the next use.
bool TLoaderByDervo::ExecuteOpenDialog() {
    std::optional<std::string> chosen =
        environment.dialogs->OpenFile(this, OpenDialog1.filter, OpenDialog1.fileName);
    if (!chosen) return false;
    OpenDialog1.fileName = *chosen;
    return true;
}

void TLoaderByDervo::FormClose() {
    // What cannot be saved is said in StoreSettings' box; the loader closes anyway.
    static_cast<void>(SetInI());
    // From here on IsCdLibraryLoaded gives false, although the window object still exists.
    cdLibrary.reset();
}

// Accepts the event whatever the outcome of saving, so a settings file that cannot be written does
// not keep the window open.
void TLoaderByDervo::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

// close() sends a close event, so quitting by button saves the settings just as the title bar
// does.
void TLoaderByDervo::ExitButtonClick() { close(); }

void TLoaderByDervo::Button24Click() { close(); }

// Looks the folder up ignoring letter case, so an existing one spelled differently is used.
// WindowsFolder must already end in a separator, which FormCreate sees to.
std::string TLoaderByDervo::SaturnFolder() const {
    std::string folder = FindNoCase(WindowsFolder + "profiles/saturn");
    IncludeBackslash(folder);
    return folder;
}

std::string TLoaderByDervo::UserIniPath() const { return SaturnFolder() + "user.ini"; }

// base.ini lies in the emulator's own folder, while user.ini lies in the profile folder. The name
// is appended directly, so EmulatorFolder has to keep its final separator.
std::string TLoaderByDervo::BaseIniPath() const { return EmulatorFolder + "base.ini"; }
