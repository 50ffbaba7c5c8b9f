// CD-ROM drives: the header of the disc in a drive, read through the CD library, and the
// dialog that maps drive letters to the library's devices.
#include "loader/cd_drives.h"

#include "loader/dialogs.h"
#include "loader/disc_header.h"
#include "loader/form_layout.h"
#include "loader/main_form.h"
#include "loader/settings.h"
#include "platform/optical_drives.h"
#include "platform/profile.h"

#include <QComboBox>
#include <QPushButton>
#include <cstring>

namespace {

constexpr uint32_t kHeaderFrames = 20;
// Shown for a list position that has no device behind it; saving a row set to it stores 0, which
// means no mapping.
constexpr char kVirtualAdapter[] = "Virtual / Non ASPI Adapter";
// The mark a drive's disc must carry, without the trailing blank of the image test.
constexpr size_t kDriveMarkLength = 15;

// Only the number of drives found matters, not their names: letters are handed out in order from
// D, so two drives give "D:" and "E:".
std::vector<std::string> DriveLetters(const std::string& deviceFolder) {
    std::vector<std::string> letters;
    const size_t count = OpticalDrives(deviceFolder).size();
    for (size_t i = 0; i < count; ++i) letters.push_back(std::string(1, char('D' + i)) + ":");
    return letters;
}

}  // namespace

// Adapter 1, target 2, LUN 3 give 0x01020003, stored as 16908291. An adapter of 128 or more makes
// the value negative, which is why CDInfo converts it back to unsigned before shifting.
int32_t DriveMappingValue(const CdDeviceRecord& device) {
    return int32_t(uint32_t(device.adapter) << 24 | uint32_t(device.target) << 16 | device.lun);
}

// Returns the disc's area code and sets Found to -1 on success; each failure returns 0 and leaves
// Found at 0. Callers test Found, since an empty device list ends the call without a message.
int TLoaderByDervo::CDInfo(const std::string& letter, int position, CDInfoRec& record) {
    record.Found = 0;
    if (!cdLibrary) {
        environment.dialogs->ShowMessage(this, "Get Cd Handle Error 1");
        return 0;
    }
    // An empty letter skips the stored mapping, so the position alone picks the device.
    int32_t mapping = letter.empty() ? 0 : ReadIniInt(kWinIni, kLoaderSection, letter, 0);
    CdDeviceList devices;
    devices.capacity = kCdListEntries;
    cdLibrary->GetCDList(devices);
    if (devices.count == 0) return 0;

    CdHandleRequest request;
    bool hasAddress = false;
    // The position in the caller's drive list serves as the index into the library's device list,
    // unless a mapping replaces it below.
    if (position >= 0 && position < devices.count) {
        const CdDeviceRecord& device = devices.entries[size_t(position)];
        request.adapter = device.adapter;
        request.target = device.target;
        request.lun = device.lun;
        hasAddress = true;
    }
    // A stored mapping wins over the position. The casts keep one byte each, undoing
    // DriveMappingValue: 16908291 gives adapter 1, target 2, LUN 3.
    if (mapping != 0) {
        request.adapter = uint8_t(uint32_t(mapping) >> 24);
        request.target = uint8_t(uint32_t(mapping) >> 16);
        request.lun = uint8_t(mapping);
        hasAddress = true;
    }
    // A letter beyond the device list without a mapping names no device.
    CdHandle handle = hasAddress ? cdLibrary->GetCDHandle(request) : 0;
    // Zero stands both for no address at all and for a device the library would not open, so one
    // message covers the two.
    if (handle == 0) {
        environment.dialogs->ShowMessage(this, "Get Cd Handle Error 1");
        return 0;
    }

    FrameReadBuffer frames = NewFrameBuffer(kHeaderFrames);
    frames.firstFrame = 0;
    frames.frameCount = kHeaderFrames;
    // From here the handle is open, so this early return has to close it too.
    if (cdLibrary->ReadCDAudioLBA(handle, frames) == kCdReadFailed) {
        environment.dialogs->ShowMessage(this, "CD Read Error 1");
        cdLibrary->CloseCDHandle(handle);
        return 0;
    }
    // The header is copied into the form's PathBuffer, so it can still be read after the handle is
    // closed; whatever the buffer held before is lost.
    PathBuffer.fill(0);
    std::memcpy(PathBuffer.data(), frames.data.data(), kHeaderBytes);
    cdLibrary->CloseCDHandle(handle);
    const uint8_t* header = PathBuffer.data() + kRawHeaderOffset;
    if (std::memcmp(header, kSaturnMark, kDriveMarkLength) != 0) {
        environment.dialogs->ShowMessage(this, "No Saturn CD found");
        return 0;
    }
    FillHeaderTexts(header, record);
    // Set only once the mark has matched and the texts are filled in, so a nonzero Found vouches
    // for the whole record.
    record.Found = -1;
    return AreaCode(header[kHeaderAreaLetter]);
}

void TLoaderByDervo::Button4Click() {
    if (ComboBox4->count() == 0) return;
    CDInfoRec record;
    CDInfo(ComboBox4->currentText().toStdString(), ComboBox4->currentIndex(), record);
    // CDInfo has already shown its message where it has one, so nothing is added here.
    if (record.Found == 0) return;
    record.DiscType = "GAME CD";
    ShowGameInfo2(this, record);
}

void TLoaderByDervo::Button33Click() {
    std::vector<std::string> letters = DriveLetters(environment.deviceFolder);
    if (letters.size() < 2) {
        environment.dialogs->ShowMessage(this, "CD-ROM drives config is available only when you have at least 2 drives");
        return;
    }
    if (!cdLibrary) return;
    // The dialog keeps references to this form and its CD library; exec blocks until it closes, so
    // both outlive it.
    Tcdromcfg dialog(*this, *cdLibrary, letters);
    dialog.exec();
}

Tcdromcfg::Tcdromcfg(TLoaderByDervo& owner, CdLibrary& library, std::vector<std::string> driveLetters)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner(owner), library(library), driveLetters(std::move(driveLetters)) {
    setObjectName("cdromcfg");
    setWindowTitle("CD-ROM drives config");
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    // The designed outer size, less a dialog frame's borders and caption.
    setFixedSize(495 - 6, 261 - 27);
    Button1 = PlaceWithText<QPushButton>(this, "Button1", "Save", 400, 8, 75, 25);
    Button2 = PlaceWithText<QPushButton>(this, "Button2", "Exit", 400, 40, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &Tcdromcfg::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tcdromcfg::Button2Click);
    FormCreate();
}

// The device list is read once and kept, because Save turns the chosen row entries back into
// devices by index. With no devices no rows are built, and Save then writes nothing.
void Tcdromcfg::FormCreate() {
    devices.capacity = kCdListEntries;
    library.GetCDList(devices);
    if (devices.count == 0) return;
    const int rows = int(driveLetters.size());
    AdapterBoxes.assign(size_t(rows), nullptr);
    DriveBoxes.assign(size_t(rows), nullptr);
    for (int i = 0; i < rows; ++i) {
        auto* adapter = Place<QComboBox>(this, "", 10, 30 * i + 10, 300, 21);
        adapter->setEditable(true);
        // Typed text never becomes a new entry, so entry numbers keep matching the device list.
        adapter->setInsertPolicy(QComboBox::NoInsert);
        // Each box has as many entries as there are letters, not devices: three letters and two
        // devices give two descriptions and one virtual entry.
        for (int entry = 0; entry < rows; ++entry)
            adapter->addItem(QString::fromStdString(entry < devices.count ? devices.entries[size_t(entry)].description
                                                                          : kVirtualAdapter));
        // The starting choice follows the row number, not the mapping stored in win.ini.
        adapter->setCurrentIndex(i);
        auto* drive = Place<QComboBox>(this, "", 340, 30 * i + 10, 50, 21);
        drive->setEditable(true);
        drive->setInsertPolicy(QComboBox::NoInsert);
        for (const std::string& letter : driveLetters) drive->addItem(QString::fromStdString(letter));
        drive->setCurrentIndex(i);
        // The letter is fixed to its row; the box only displays it, and Save reads it back as the
        // key.
        drive->setEnabled(false);
        AdapterBoxes[size_t(i)] = adapter;
        DriveBoxes[size_t(i)] = drive;
    }
}

void Tcdromcfg::Button1Click() {
    std::vector<SettingValue> mappings;
    for (size_t i = 0; i < AdapterBoxes.size(); ++i) {
        const QComboBox* box = AdapterBoxes[i];
        // A typed text that names no entry selects none: the letter is left without a mapping.
        const int selected = box->currentIndex();
        // An editable box can keep its old index while its text is changed, so the text must also
        // still match that entry.
        const bool isEntry = selected >= 0 && box->currentText() == box->itemText(selected);
        // A virtual entry lies at or past the device count and gives 0, which makes CDInfo fall
        // back to the drive's position.
        const int32_t value = isEntry && selected < devices.count ? DriveMappingValue(devices.entries[size_t(selected)]) : 0;
        mappings.push_back({kWinIni, {kLoaderSection, DriveBoxes[i]->currentText().toStdString(), std::to_string(value)}});
    }
    // Every mapping in one write; what cannot be written is said in StoreSettings' box, and the
    // dialog stays open either way.
    if (!mappings.empty()) static_cast<void>(owner.StoreSettings(mappings));
}

void Tcdromcfg::Button2Click() { close(); }
