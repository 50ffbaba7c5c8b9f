#pragma once

#include <QDialog>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The console's disc header: the start of the user data of a disc's first data sector.
//
//   offset  bytes  contents
//   0x00    16     the mark "SEGA SEGASATURN " (trailing blank included)
//   0x10    16     maker
//   0x20    10     product number
//   0x2A     6     version
//   0x30     8     release date: year (4), month (2), day (2) digits
//   0x38     6     device information (which disc of how many)
//   0x40     1     first area letter (J, T, U, B, E)
//   0x60    32     game name
inline constexpr char kSaturnMark[] = "SEGA SEGASATURN ";
inline constexpr size_t kSaturnMarkLength = 16;
inline constexpr size_t kHeaderAreaLetter = 0x40;
// How many header bytes the loader keeps; every field lies inside them.
inline constexpr size_t kHeaderBytes = 160;
// The header bytes a raw 2,352-byte sector holds before it: sync pattern and sector header.
inline constexpr size_t kRawHeaderOffset = 16;

// The loader's shared buffer for one header's bytes (and, when read from a raw frame, the
// sync pattern and sector header before it); zero where nothing was read.
using HeaderBuffer = std::array<uint8_t, 260>;

// The header of a disc in a drive, as texts.
struct CDInfoRec {
    int32_t Found = 0;  // -1 when a console header was read, else 0
    std::string Company;
    std::string Version;
    std::string Region;
    std::string ReleaseDate;
    std::string GameName;
    std::string CDNumber;
    std::string Serial;
    std::string DiscType;
};

// The region text of a first area letter ("Japan" for 'J'; any other byte as itself) and its
// area code (J 1, T 2, U 4, B 5, E 12, any other 0). Upper-case letters only.
std::string RegionText(uint8_t letter);
int AreaCode(uint8_t letter);

// Every text field of the header that starts at header (kHeaderBytes long); Found and
// DiscType stay as they are.
void FillHeaderTexts(const uint8_t* header, CDInfoRec& record);

// 0 when the file holds the mark at byte 0, 16 when at byte 16 (which wins), -1 otherwise.
// A file that exists leaves in pathBuffer, zero-filled first, the kHeaderBytes bytes from the
// header on (from byte 32 when there is none); a missing one leaves it untouched.
int ImageType(const std::string& fileName, HeaderBuffer& pathBuffer);

// The file name between the first two double quotes of a CUE FILE line; empty for a line of
// fewer than 16 characters or fewer than two quotes.
std::string GetCueName(std::string_view line);

// For a text starting at "MODE": 0 for "MODE1/2048", 16 for "MODE1/2352", -1 for anything else.
int GetCueMode(std::string_view text);

// The info dialog: the fields of one disc header.
class TForm5 : public QDialog {
public:
    explicit TForm5(QWidget* owner);

    // The dialog's "OK": closes it.
    void Button1Click();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLineEdit* Edit1;  // maker
    QLineEdit* Edit2;  // product number
    QLineEdit* Edit3;  // version
    QLineEdit* Edit4;  // region
    QLineEdit* Edit5;  // release date
    QLineEdit* Edit6;  // game name
    QLineEdit* Edit7;  // device information
    QLineEdit* Edit8;  // type text
    QCheckBox* CheckBox1;  // "Runable by loader"
    QPushButton* Button1;
};

// Fills a new info dialog from raw header bytes (kHeaderBytes) and a type text naming their
// source, and shows it modally; "Runable by loader" is cleared for an ISO or WAVE type text,
// or when canRun is false.
void ShowGameInfo(QWidget* owner, const uint8_t* header, const std::string& typeText, bool canRun = true);
// Fills a new info dialog from a drive's record and shows it modally.
void ShowGameInfo2(QWidget* owner, const CDInfoRec& record);
