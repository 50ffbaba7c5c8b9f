/*
 * Reads a disc header from an image file or through a CUE sheet and shows its fields in a modal
 * dialog. Button15Click picks the way by extension: an image goes through ImageType, which looks
 * for the mark, while a sheet goes through GetCueName and GetCueMode, which give the data file and
 * the header's offset in it. Both ways leave the header at the start of the shared PathBuffer and
 * hand it to ShowGameInfo, which turns it into a CDInfoRec. ShowGameInfo2 takes a record that is
 * already filled; both end in ShowFilled.
 */
#include "loader/disc_header.h"

#include "loader/dialogs.h"
#include "loader/form_layout.h"
#include "loader/main_form.h"
#include "loader/strings.h"
#include "platform/file_names.h"
#include "platform/files.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

struct AreaLetter {
    char letter;
    const char* region;
    int area;
};
constexpr AreaLetter kAreaLetters[] = {
    {'J', "Japan", 1}, {'T', "Taiwan", 2}, {'U', "USA/Canada", 4}, {'B', "Brazil", 5}, {'E', "Europe", 12},
};

// The result points into the constant table, so it stays valid and nobody frees it. The match is
// exact: 'J' finds Japan, 'j' finds nothing.
const AreaLetter* FindAreaLetter(uint8_t letter) {
    for (const AreaLetter& area : kAreaLetters)
        if (uint8_t(area.letter) == letter) return &area;
    return nullptr;
}

std::string Field(const uint8_t* header, size_t offset, int count) {
    return PCharToString(reinterpret_cast<const char*>(header + offset), count);
}

// The info dialog's labelled fields: label, its caption and place; the field, its place, width
// and typing limit (0 for none).
struct InfoField {
    QLabel* TForm5::*label;
    const char* labelName;
    const char* caption;
    int x, y;
    QLineEdit* TForm5::*edit;
    const char* editName;
    int width;
    int typingLimit;
};
constexpr int kLeftWidth = 129;
constexpr int kRightWidth = 169;
// The constructor sets the Label and Edit pointers from these rows, and ShowFilled writes to all
// eight edits, so a row taken out leaves a pointer unset that is still used. The limits bind
// typing alone: a 32-character game name set by the program stays whole although its limit is 16.
const InfoField kInfoFields[] = {
    {&TForm5::Label1, "Label1", "Company:", 0, 0, &TForm5::Edit1, "Edit1", kLeftWidth, 16},
    {&TForm5::Label2, "Label2", "Serial Number", 136, 0, &TForm5::Edit2, "Edit2", kRightWidth, 10},
    {&TForm5::Label3, "Label3", "Version", 0, 40, &TForm5::Edit3, "Edit3", kLeftWidth, 6},
    {&TForm5::Label4, "Label4", "Region", 136, 40, &TForm5::Edit4, "Edit4", kRightWidth, 16},
    {&TForm5::Label5, "Label5", "Release date", 0, 80, &TForm5::Edit5, "Edit5", kLeftWidth, 8},
    {&TForm5::Label6, "Label6", "Game Name", 136, 80, &TForm5::Edit6, "Edit6", kRightWidth, 16},
    {&TForm5::Label7, "Label7", "CD Number", 0, 120, &TForm5::Edit7, "Edit7", kLeftWidth, 8},
    {&TForm5::Label8, "Label8", "TYPE", 136, 120, &TForm5::Edit8, "Edit8", kRightWidth, 0},
};

// A long text shows from its start, as a field the user has not touched does.
void SetText(QLineEdit* edit, const std::string& text) {
    // Latin-1 makes one character of each byte, so no header byte can fail to decode. Going
    // through c_str() ends the text at its first zero byte.
    edit->setText(QString::fromLatin1(text.c_str()));
    edit->setCursorPosition(0);
}

// Fills the dialog's fields in the order both show routines use, then shows it.
void ShowFilled(QWidget* owner, const CDInfoRec& record, bool isRunnable) {
    TForm5 form(owner);
    // The constructor leaves the box checked, so only the negative case needs a step here.
    if (!isRunnable) form.CheckBox1->setChecked(false);
    SetText(form.Edit4, record.Region);
    SetText(form.Edit1, record.Company);
    SetText(form.Edit5, record.ReleaseDate);
    SetText(form.Edit7, record.CDNumber);
    SetText(form.Edit2, record.Serial);
    SetText(form.Edit3, record.Version);
    SetText(form.Edit6, record.GameName);
    SetText(form.Edit8, record.DiscType);
    form.exec();
}

// Reads count bytes at offset into the zero-filled buffer; bytes that are not there stay zero.
void ReadHeaderBytes(const std::string& path, size_t offset, size_t count, HeaderBuffer& buffer) {
    // The buffer is shared, so it is cleared before anything can fail; otherwise a file that does
    // not open or is too short would show parts of the header read before it.
    buffer.fill(0);
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(std::streamoff(offset))) return;
    // The smaller of the two sizes keeps a large count from writing past the buffer.
    in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(std::min(count, buffer.size())));
}

}  // namespace

std::string RegionText(uint8_t letter) {
    const AreaLetter* area = FindAreaLetter(letter);
    // An unknown letter becomes a text of one character, even for a zero byte, so the result is
    // never empty.
    return area ? area->region : std::string(1, char(letter));
}

int AreaCode(uint8_t letter) {
    const AreaLetter* area = FindAreaLetter(letter);
    return area ? area->area : 0;
}

// Only the first area letter counts: an area field of "JTU" gives "Japan". The last field ends at
// 0x60 + 32 = 128, inside the 160 bytes kept.
void FillHeaderTexts(const uint8_t* header, CDInfoRec& record) {
    record.Region = RegionText(header[kHeaderAreaLetter]);
    record.Company = Field(header, 0x10, 16);
    // The date is stored as eight digits without separators: "19960705" becomes "1996-07-05".
    record.ReleaseDate = Field(header, 0x30, 4) + "-" + Field(header, 0x34, 2) + "-" + Field(header, 0x36, 2);
    record.CDNumber = Field(header, 0x38, 6);
    record.Serial = Field(header, 0x20, 10);
    record.Version = Field(header, 0x2A, 6);
    record.GameName = Field(header, 0x60, 32);
}

int ImageType(const std::string& fileName, HeaderBuffer& pathBuffer) {
    const std::string path = FindNoCase(fileName);
    if (KindOfFile(path) != FileKind::Regular) return -1;
    std::ifstream in(path, std::ios::binary);
    pathBuffer.fill(0);
    // Room for the mark at either place, bytes 0 to 15 or 16 to 31. The zeros make both
    // comparisons valid when the file is shorter than that.
    char start[2 * kSaturnMarkLength] = {};
    in.read(start, sizeof start);
    int kind = -1;
    if (std::memcmp(start, kSaturnMark, kSaturnMarkLength) == 0) kind = 0;
    // Tested second so that a mark at byte 16 overrides one at byte 0.
    if (std::memcmp(start + kSaturnMarkLength, kSaturnMark, kSaturnMarkLength) == 0) kind = 16;
    if (kind >= 0) {
        // Reading a file shorter than 32 bytes leaves the stream in a failed state, which has to
        // be cleared before the seek. Going back to the mark puts the header at pathBuffer[0] for
        // both layouts, so the field offsets hold unchanged.
        in.clear();
        in.seekg(kind);
    }
    in.read(reinterpret_cast<char*>(pathBuffer.data()), std::streamsize(kHeaderBytes));
    return kind;
}

// In FILE "GAME.BIN" BINARY the quotes are at 5 and 14, so the 8 characters from 6 on are
// returned.
std::string GetCueName(std::string_view line) {
    if (line.size() < 16) return {};
    size_t open = line.find('"');
    if (open == std::string_view::npos) return {};
    size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(line.substr(open + 1, close - open - 1));
}

// The result doubles as the header's offset in the data file. In "MODE1/2352" the slash is at 5
// and the first digit after it at 6; '2' followed by '3' gives 16, and '2' followed by '0' gives
// 0. The length test comes first because text[4] is read without another check.
int GetCueMode(std::string_view text) {
    if (text.size() < 10 || text[4] != '1') return -1;
    size_t slash = text.find('/', 5);
    if (slash == std::string_view::npos) return -1;
    size_t digit = text.find_first_of("0123456789", slash + 1);
    if (digit == std::string_view::npos || digit + 1 >= text.size() || text[digit] != '2') return -1;
    if (text[digit + 1] == '0') return 0;
    if (text[digit + 1] == '3') return 16;
    return -1;
}

TForm5::TForm5(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("TForm5");
    setWindowTitle("ISO/CUE/BIN Info");
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(310, 224);
    for (const InfoField& field : kInfoFields) {
        QLabel* label = PlaceWithText<QLabel>(this, field.labelName, field.caption, field.x, field.y, 129, 16);
        label->setFont(LabelFont(13));
        this->*field.label = label;
        // The edit sits directly below its label, which is 16 pixels high.
        QLineEdit* edit = Place<QLineEdit>(this, field.editName, field.x, field.y + 16, field.width, 21);
        if (field.typingLimit > 0) LimitTypedLength(edit, field.typingLimit);
        this->*field.edit = edit;
    }
    CheckBox1 = Place<QCheckBox>(this, "CheckBox1", 8, 168, 17, 17);
    CheckBox1->setChecked(true);
    // The box only reports a result, so the user cannot change it.
    CheckBox1->setEnabled(false);
    Label9 = PlaceWithText<QLabel>(this, "Label9", "Runable by loader", 26, 170, 120, 16);
    Button1 = PlaceWithText<QPushButton>(this, "Button1", "OK", 232, 192, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
}

void TForm5::Button1Click() { accept(); }

void ShowGameInfo(QWidget* owner, const uint8_t* header, const std::string& typeText, bool canRun) {
    CDInfoRec record;
    FillHeaderTexts(header, record);
    // The cut affects the display alone; the tests below search the whole text. "CUE:
    // BIN/2352+WAVE" is exactly 18 characters long and still fits.
    record.DiscType = typeText.substr(0, 18);
    // The search is case-sensitive and relies on Button15Click building the text from upper-cased
    // names. A sheet whose data file ends in .iso gives "CUE: ISO/2048" and so counts as not
    // runnable.
    bool isRunnable = canRun && typeText.find("WAVE") == std::string::npos && typeText.find("ISO") == std::string::npos;
    ShowFilled(owner, record, isRunnable);
}

void ShowGameInfo2(QWidget* owner, const CDInfoRec& record) { ShowFilled(owner, record, true); }

void TLoaderByDervo::Button15Click() {
    OpenDialog1.fileName.clear();
    OpenDialog1.filter = "ISO \\ CUE|*.iso;*.cue|All files|*.*";
    if (!ExecuteOpenDialog()) return;
    const std::string chosen = OpenDialog1.fileName;
    std::string folder = FolderOfFile(chosen);
    IncludeBackslash(folder);
    size_t dot = chosen.rfind('.');
    // A dot inside the folder part is no extension: for "/home/a.b/disc" the last dot is at 7,
    // before the folder's length of 10, so the extension is empty.
    std::string extension = dot == std::string::npos || dot < folder.size() ? "" : UpperCase(chosen.substr(dot));

    if (extension != ".CUE") {
        // Any file but a sheet is read as an image; only a sheet is run by the loader, so no
        // image is.
        int kind = ImageType(chosen, PathBuffer);
        if (kind < 0) {
            environment.dialogs->ShowMessage(this, "Unknown file type");
            return;
        }
        // "disc.bin" with the mark at byte 16 gives "BIN/2352"; a file without an extension is
        // called "IMAGE".
        const std::string type = extension == ".ISO" ? "ISO" : extension.empty() ? "IMAGE" : extension.substr(1);
        ShowGameInfo(this, PathBuffer.data(), type + (kind == 0 ? "/2048" : "/2352"), false);
        return;
    }

    std::string typeText = "CUE: ";
    std::string dataFile;
    int mode;
    {
        SheetLines sheet(FindNoCase(chosen));
        // Upper-casing lets the searches for BINARY and MODE ignore the sheet's letter case. The
        // data file has to be named on this first line.
        std::string first = UpperCase(sheet.Next());
        if (first.find("BINARY") == std::string::npos) {
            environment.dialogs->ShowMessage(this, "Wrong Format 1");
            return;
        }
        dataFile = HostPath(GetCueName(first));
        size_t dataDot = dataFile.rfind('.');
        // A slash after the last dot means the dot belongs to a folder: "DISC.1/TRACK" adds
        // nothing to the type, "GAME.BIN" adds "BIN".
        if (dataDot != std::string::npos && dataFile.find('/', dataDot) == std::string::npos)
            typeText += dataFile.substr(dataDot + 1);
        std::string second = UpperCase(sheet.Next());
        size_t modeAt = second.find("MODE");
        // Without "MODE" in the line the view is empty, which GetCueMode answers with -1, so both
        // failures end in the same message. The view points into second, which must outlive the
        // call.
        mode = GetCueMode(modeAt == std::string::npos ? std::string_view() : std::string_view(second).substr(modeAt));
        if (mode < 0) {
            environment.dialogs->ShowMessage(this, "Unknown file type");
            return;
        }
        typeText += mode == 0 ? "/2048" : "/2352";
        // A name that is not a full path lies in the sheet's folder.
        if (dataFile.empty() || dataFile[0] != '/') dataFile = folder + dataFile;
        // One WAVE file is enough to mark the disc, so the search stops there; it also stops at
        // the first empty line.
        while (!sheet.IsAtEnd()) {
            std::string line = sheet.Next();
            if (line.empty()) break;
            if ((line[0] == 'F' || line[0] == 'f') && UpperCase(line).find("WAVE") != std::string::npos) {
                typeText += "+WAVE";
                break;
            }
        }
    }
    // The sheet's names are read upper-cased; the file is found whatever its letter case.
    dataFile = FindNoCase(dataFile);
    if (KindOfFile(dataFile) != FileKind::Regular) {
        environment.dialogs->ShowMessage(this, "Open file error");
        return;
    }
    // mode is the number of bytes before the header, 0 or 16, so the header again starts at
    // PathBuffer[0].
    ReadHeaderBytes(dataFile, size_t(mode), 255, PathBuffer);
    ShowGameInfo(this, PathBuffer.data(), typeText);
}
