#pragma once

#include "platform/cd_library.h"

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class TLoaderByDervo;

// The value a drive letter's mapping key holds for a device: (adapter << 24) + (target << 16)
// + LUN; 0 means no mapping, so the device at 0, 0, 0 cannot be mapped explicitly.
int32_t DriveMappingValue(const CdDeviceRecord& device);

// The dialog that maps each drive letter to a device of the CD library's list, stored per
// letter in the loader's section of win.ini.
class Tcdromcfg : public QDialog {
public:
    // "Save" stores the mappings through the owner's settings, which says when it cannot.
    Tcdromcfg(TLoaderByDervo& owner, CdLibrary& library, std::vector<std::string> driveLetters);

    void FormCreate();
    void Button1Click();  // "Save"
    void Button2Click();  // "Exit"

    QPushButton* Button1;
    QPushButton* Button2;
    // One row per drive letter position: the device chosen for it and the letter itself.
    std::vector<QComboBox*> AdapterBoxes;
    std::vector<QComboBox*> DriveBoxes;

private:
    TLoaderByDervo& owner;
    CdLibrary& library;
    std::vector<std::string> driveLetters;
    CdDeviceList devices;
};
