/*
 * Runs the loader form on a CD library made of disc image files and checks how a drive letter
 * leads to a device, how the disc's header is read and shown, and how the mapping dialog stores
 * its choice. Each test adds its drive letters first and then starts a form through StartWith,
 * which puts the devices in place. The keys "D:", "E:" and "F:" in the WinIni() settings link the
 * parts: the dialog writes them, and CDInfo reads them again at each call. Modal dialogs are
 * handled by a function registered before the click that opens them.
 */
#include "tests/loader/loader_fixture.h"

#include "loader/cd_drives.h"
#include "platform/cd_library.h"
#include "tests/loader/test_bytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The value a mapping key stores for a device at adapter, target and LUN.
std::string Mapping(int adapter, int target, int lun) { return std::to_string(adapter << 24 | target << 16 | lun); }

class CdDrivesTest : public LoaderTest {
protected:
    CdDrivesTest() {
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        WriteFile(temp / "japan.bin", RawDisc(FixtureHeader('J')));
        WriteFile(temp / "europe.bin", RawDisc(FixtureHeader('E')));
        // Readable, but without a header the loader knows, so it leads to another error than an
        // unreadable disc does.
        WriteFile(temp / "foreign.bin", RawDisc(std::string(160, 'x')));
        // One frame less than RawDisc makes: 19 * 2352 = 44688 bytes in place of 47040.
        WriteFile(temp / "short.bin", RawDisc(FixtureHeader('J')).substr(0, 19 * 2352));
    }

    // A disc of 20 raw frames whose first holds the header behind its sync and sector header.
    static std::string RawDisc(const std::string& header) {
        // The length 16 is needed because the text starts with a zero byte; without it the string
        // would end there and be empty. The header thus starts at byte 16 of the frame.
        std::string disc = std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x02\x00\x01", 16) + header;
        return disc + std::string(20 * 2352 - disc.size(), '\0');
    }

    std::unique_ptr<TLoaderByDervo> StartWith(std::vector<ImageCdDevice> devices) {
        LoaderEnvironment environment = Environment();
        // The list is captured by value, since the form keeps this function after the parameter is
        // gone. Each call builds a new library from the same devices.
        environment.loadCdLibrary = [devices] { return MakeImageCdLibrary(devices); };
        auto form = std::make_unique<TLoaderByDervo>(environment);
        form->FormCreate();
        return form;
    }

    std::vector<ImageCdDevice> Devices() {
        // Adapter, target, LUN, name and image. The order matters, as a device's index is the
        // position CDInfo falls back on: 0 is the Japanese disc, 1 the European one. No test
        // writes none.bin, which makes that drive an empty one.
        return {{0, 0, 0, "JAPAN DRIVE", temp / "japan.bin"},
                {1, 2, 3, "EUROPE DRIVE", temp / "europe.bin"},
                {2, 0, 0, "FOREIGN DRIVE", temp / "foreign.bin"},
                {2, 1, 0, "EMPTY DRIVE", temp / "none.bin"},
                {2, 2, 0, "SHORT DRIVE", temp / "short.bin"}};
    }
};

TEST_F(CdDrivesTest, CdInfoReadsThePositionOrTheMappedDevice) {
    AddDrive(0);
    AddDrive(1);
    auto form = StartWith(Devices());
    struct Case {
        const char* what;
        const char* letter;
        int position;
        std::optional<std::string> stored;  // the letter's mapping key
        // What CDInfo returns: 1 for the Japanese disc, 12 for the European one, 0 for any
        // failure.
        int area;
        const char* message;
    };
    // Mapping(1, 2, 3) is 16777216 + 131072 + 3 = 16908291 and selects the European drive whatever
    // the position. A stored 0 means "use the position", so a device at 0, 0, 0 cannot be told
    // from no mapping; its value would be the same 0.
    const Case cases[] = {
        {"the device at the position", "D:", 0, std::nullopt, 1, nullptr},
        {"the second position", "E:", 1, std::nullopt, 12, nullptr},
        {"a stored 0 is the position", "E:", 1, "0", 12, nullptr},
        {"a mapping beats the position", "D:", 0, Mapping(1, 2, 3), 12, nullptr},
        {"a mapping beyond the list", "F:", 9, Mapping(1, 2, 3), 12, nullptr},
        {"no mapping beyond the list", "F:", 9, std::nullopt, 0, "Get Cd Handle Error 1"},
        {"a mapping to no device", "D:", 0, Mapping(9, 0, 0), 0, "Get Cd Handle Error 1"},
        {"a disc of another system", "D:", 0, Mapping(2, 0, 0), 0, "No Saturn CD found"},
        {"a drive without a disc", "D:", 0, Mapping(2, 1, 0), 0, "CD Read Error 1"},
        {"a disc shorter than the read", "D:", 0, Mapping(2, 2, 0), 0, "CD Read Error 1"},
        {"no letter reads no mapping", "", 0, std::nullopt, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three keys are cleared, so that a case without a mapping does not inherit the one
        // stored by the case before.
        Store(WinIni(), "Mloader", "D:", "");
        Store(WinIni(), "Mloader", "E:", "");
        Store(WinIni(), "Mloader", "F:", "");
        // The case without a letter has no key to store under.
        if (c.stored && *c.letter) Store(WinIni(), "Mloader", c.letter, *c.stored);
        dialogs.messages.clear();
        CDInfoRec record;
        // 7 is neither expected result, so the check below proves that CDInfo sets Found on
        // success (-1) and on failure (0) alike.
        record.Found = 7;
        EXPECT_EQ(form->CDInfo(c.letter, c.position, record), c.area);
        EXPECT_EQ(record.Found, c.area ? -1 : 0);
        EXPECT_EQ(dialogs.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        if (c.area) {
            // The field keeps its padding: eight characters and two blanks.
            EXPECT_EQ(record.Serial, "T-12345G  ");
        }
    }

    auto none = StartWith({});  // a library that finds no device says nothing
    CDInfoRec record;
    dialogs.messages.clear();
    EXPECT_EQ(none->CDInfo("D:", 0, record), 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(CdDrivesTest, ShowInfoShowsTheDriveDiscsHeader) {
    AddDrive(0);
    AddDrive(1);
    auto form = StartWith(Devices());
    // The second entry is E:, which has no mapping yet and therefore reads the device at position
    // 1, the European disc.
    form->ComboBox4->setCurrentIndex(1);
    std::vector<std::string> shown;
    // Registered before the click, because the dialog opens and closes inside it: the texts are
    // compared directly after the click returns. The order of the edits here is the order of the
    // expected texts.
    WhenModalOpens([&](QWidget* modal) {
        auto* info = dynamic_cast<TForm5*>(modal);
        ASSERT_NE(info, nullptr);
        for (QLineEdit* edit : {info->Edit1, info->Edit4, info->Edit5, info->Edit6, info->Edit8})
            shown.push_back(edit->text().toStdString());
        EXPECT_TRUE(info->CheckBox1->isChecked());
        info->close();
    });
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_EQ(shown, (std::vector<std::string>{"VESTREL TESTERS ", "Europe", "1996-03-15",
                                               "THE LONGEST TEST GAME NAME EVER!", "GAME CD"}));
    // The mapping now beats position 1 and leads to the foreign disc. The running form picks it up
    // without a restart.
    Store(WinIni(), "Mloader", "E:", Mapping(2, 0, 0));  // after a failure nothing is shown
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"No Saturn CD found"});
}

TEST_F(CdDrivesTest, TheMappingDialogOffersTheDevicesAndSavesTheirAddresses) {
    AddDrive(0);
    {
        // With a single drive the button only shows the message. The block ends this form before
        // more drives are added, and the next form starts with all three.
        auto form = StartWith(Devices());
        QTest::mouseClick(form->Button22, Qt::LeftButton);
        EXPECT_EQ(dialogs.messages,
                  std::vector<std::string>{"CD-ROM drives config is available only when you have at least 2 drives"});
    }
    AddDrive(1);
    AddDrive(2);
    dialogs.messages.clear();
    // Two devices for three letters: the third letter is offered the virtual adapter.
    auto form = StartWith({{1, 2, 3, "EUROPE DRIVE", temp / "europe.bin"}, {0, 0, 5, "JAPAN DRIVE", temp / "japan.bin"}});
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = dynamic_cast<Tcdromcfg*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "CD-ROM drives config");
        // Stops the handler before the loop indexes a list of another size.
        ASSERT_EQ(dialog->AdapterBoxes.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            QComboBox* adapter = dialog->AdapterBoxes[size_t(i)];
            QComboBox* drive = dialog->DriveBoxes[size_t(i)];
            // Rows are 30 pixels apart: the third one, i = 2, lies at y = 70.
            EXPECT_EQ(adapter->geometry(), QRect(10, 30 * i + 10, 300, 21));
            EXPECT_EQ(drive->geometry(), QRect(340, 30 * i + 10, 50, 21));
            // Two devices and the virtual adapter. With nothing stored, row i preselects entry i,
            // so the third letter gets the virtual adapter at index 2.
            ASSERT_EQ(adapter->count(), 3);
            EXPECT_EQ(adapter->itemText(0), "EUROPE DRIVE");
            EXPECT_EQ(adapter->itemText(2), "Virtual / Non ASPI Adapter");
            EXPECT_EQ(adapter->currentIndex(), i);
            EXPECT_TRUE(adapter->isEnabled());
            EXPECT_EQ(drive->currentText().toStdString(), std::string(1, char('D' + i)) + ":");
            EXPECT_FALSE(drive->isEnabled());
        }
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        // Saving the untouched rows stores the addresses in row order: 16908291 for D:, 5 for E:,
        // and 0, which means the position, for the virtual adapter.
        EXPECT_EQ(Stored(WinIni(), "Mloader", "D:"), Mapping(1, 2, 3));
        EXPECT_EQ(Stored(WinIni(), "Mloader", "E:"), Mapping(0, 0, 5));
        EXPECT_EQ(Stored(WinIni(), "Mloader", "F:"), "0");
        // The user swaps the first two letters and types a name that is no entry for the third.
        dialog->AdapterBoxes[0]->setCurrentIndex(1);
        dialog->AdapterBoxes[1]->setCurrentIndex(0);
        // Setting the edit text leaves the index at 0, the European drive. F: must still be saved
        // as 0, so the typed text decides and not the index; a save by index would store 16908291.
        dialog->AdapterBoxes[2]->setCurrentIndex(0);
        dialog->AdapterBoxes[2]->setEditText("MY DRIVE");
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());  // Save keeps the dialog open
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(form->Button22, Qt::LeftButton);
    EXPECT_EQ(Stored(WinIni(), "Mloader", "D:"), Mapping(0, 0, 5));
    EXPECT_EQ(Stored(WinIni(), "Mloader", "E:"), Mapping(1, 2, 3));
    EXPECT_EQ(Stored(WinIni(), "Mloader", "F:"), "0");
    EXPECT_TRUE(dialogs.messages.empty());

    // A mapping saved takes effect at the next read: D: now reads the Japanese disc.
    CDInfoRec record;
    // The Japanese drive is second in this form's list, so the result 1 can only come from the
    // mapping; position 0 alone would give 12.
    EXPECT_EQ(form->CDInfo("D:", 0, record), 1);

    // Without devices the dialog has no rows and saves nothing.
    auto empty = StartWith({});
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = dynamic_cast<Tcdromcfg*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->AdapterBoxes.empty());
        // Stored once the dialog is open, so the value still there afterwards shows that Save
        // wrote no key.
        Store(WinIni(), "Mloader", "D:", "7");
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        dialog->close();
    });
    QTest::mouseClick(empty->Button22, Qt::LeftButton);
    EXPECT_EQ(Stored(WinIni(), "Mloader", "D:"), "7");
    EXPECT_TRUE(dialogs.messages.empty());

    // Mappings that cannot be saved are said to be unsaved.
    auto unsaved = StartWith(Devices());
    WhenModalOpens([&](QWidget* modal) {
        auto* dialog = dynamic_cast<Tcdromcfg*>(modal);
        ASSERT_NE(dialog, nullptr);
        // A folder in the place of the settings file makes every write to it fail. It is put there
        // only after the form has started and the dialog has opened.
        std::filesystem::remove(WinIni());
        std::filesystem::create_directories(WinIni());
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        dialog->close();
    });
    QTest::mouseClick(unsaved->Button22, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // Only the start is compared, as the reason that follows the colon is the system's text.
    EXPECT_TRUE(dialogs.messages[0].starts_with("Cannot write the settings to " + WinIni() + ": ")) << dialogs.messages[0];
}

}  // namespace
