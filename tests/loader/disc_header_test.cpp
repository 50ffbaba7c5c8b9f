/*
 * Checks how a disc image or cue sheet is recognised and how its header is turned into text, first
 * on the parsing functions alone and then through the loader's window. The function tests feed in
 * literal lines, letters and small files and compare the return values and buffers. The window
 * tests write images and sheets into a temporary folder, start the form, hand it a chosen file
 * through the scripted dialogs and press the info button. What comes back is either a modal
 * dialog, which a callback prepared beforehand reads and closes, or a message. Fixture header
 * bytes are the common input, so the expected texts in both halves agree.
 */
#include "tests/loader/loader_fixture.h"

#include "loader/disc_header.h"
#include "tests/loader/test_bytes.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

TEST(DiscHeader, CueLineParsers) {
    struct NameCase { const char* line; const char* name; };
    // The name is the text between the quotes. An empty quoted name gives the same empty string as
    // a malformed line, so a caller can't tell the two apart.
    const NameCase names[] = {
        {"FILE \"GAME.BIN\" BINARY", "GAME.BIN"},
        {"FILE \"A.BIN\" BINARY", "A.BIN"},
        {"FILE \"A.BIN\" BIN", "A.BIN"},       // 16 characters
        {"FILE \"A.BIN\" BI", ""},             // fewer than 16 characters
        {"FILE \"GAME.BIN BINARY", ""},        // one quote only
        {"FILE GAME.BIN BINARY  ", ""},
        {"FILE \"\" BINARY, then more", ""},
    };
    for (const NameCase& c : names) EXPECT_EQ(GetCueName(c.line), c.name) << c.line;

    struct ModeCase { const char* text; int mode; };
    // The result matches the header offset that ImageType reports: 0 for 2048-byte sectors, 16 for
    // raw ones, -1 for a refused mode. Spaces around the size are tolerated, but a missing slash
    // or a three-digit size is not. 2336 also gives 16, so that result does not prove the size was
    // 2352.
    const ModeCase modes[] = {
        {"MODE1/2048", 0}, {"MODE1/2352", 16}, {"MODE1/ 2352 ", 16}, {"MODE2/2352", -1},
        {"MODE2/2336", -1}, {"MODE1/2336", 16}, {"MODE1/204", -1}, {"MODE1", -1},
        {"MODE1 2352 ", -1}, {"MODE1/AUDIO", -1}, {"", -1},
    };
    for (const ModeCase& c : modes) EXPECT_EQ(GetCueMode(c.text), c.mode) << c.text;
}

TEST(DiscHeader, AreaLettersAndFields) {
    struct Case { uint8_t letter; const char* region; int area; };
    // Matching is case-sensitive. An unlisted letter comes back as its own text with area 0, so
    // 'j' yields "j" and 0 while 'J' yields "Japan" and 1.
    const Case cases[] = {
        {'J', "Japan", 1}, {'T', "Taiwan", 2}, {'U', "USA/Canada", 4}, {'B', "Brazil", 5},
        {'E', "Europe", 12}, {'j', "j", 0}, {'K', "K", 0}, {' ', " ", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegionText(c.letter), c.region) << c.letter;
        EXPECT_EQ(AreaCode(c.letter), c.area) << c.letter;
    }
    std::string header = FixtureHeader();
    // Offset 0x33 holds the last digit of the year, so "1996" is cut to "199". Month and day still
    // follow as "-03-15", which shows that the three parts of the date are read separately.
    header[0x33] = '\0';  // a field ends at its first zero byte
    CDInfoRec record;
    FillHeaderTexts(reinterpret_cast<const uint8_t*>(header.data()), record);
    EXPECT_EQ(record.Company, "VESTREL TESTERS ");
    EXPECT_EQ(record.Serial, "T-12345G  ");
    EXPECT_EQ(record.Version, "V1.002");
    EXPECT_EQ(record.ReleaseDate, "199-03-15");
    EXPECT_EQ(record.CDNumber, "CD-1/1");
    EXPECT_EQ(record.Region, "USA/Canada");
    EXPECT_EQ(record.GameName, "THE LONGEST TEST GAME NAME EVER!");
}

TEST(DiscHeader, ImageTypeFindsTheMark) {
    TempFolder temp;
    const std::string header = FixtureHeader();
    struct Case { const char* what; std::string bytes; int kind; std::string buffer; };
    // Each case gives the file's bytes, the expected offset of the mark and what the buffer should
    // then hold. With the mark at 16 the leading 16 bytes are left out of the buffer. Without a
    // mark the buffer receives what follows the first 32 bytes, here "after", and the result is -1
    // even though data was read.
    const Case cases[] = {
        {"mark at 0", header + std::string(4000, 'x'), 0, header},
        {"mark at 16", std::string(16, 's') + header + std::string(100, 'x'), 16, header},
        {"mark at both, 16 wins", header.substr(0, 16) + header, 16, header},
        {"no mark", std::string(16, 'a') + std::string(16, 'b') + "after", -1, "after"},
        {"short file", header.substr(0, 100), 0, header.substr(0, 100)},
        {"empty file", "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(temp / "image", c.bytes);
        HeaderBuffer buffer;
        // The non-zero fill makes leftovers visible: if a short read did not clear the rest of the
        // buffer, 0xEE would remain and the comparison below would fail.
        buffer.fill(0xEE);
        EXPECT_EQ(ImageType(temp / "image", buffer), c.kind);
        // Pads the expected text with zeros to kHeaderBytes. A case's buffer text must not be
        // longer than that, because the subtraction is unsigned and would wrap. For the 100-byte
        // file the other kHeaderBytes - 100 bytes must be zero.
        std::string expected = c.buffer + std::string(kHeaderBytes - c.buffer.size(), '\0');
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + kHeaderBytes), expected);
        // The buffer has room for one byte past the header, and that byte must be zero too.
        EXPECT_EQ(buffer[kHeaderBytes], 0);
    }
    HeaderBuffer untouched;
    // A path that can't be read as a file also gives -1, but unlike the empty file above it leaves
    // the buffer as it was.
    untouched.fill(0xEE);
    EXPECT_EQ(ImageType(temp / "missing", untouched), -1);
    std::filesystem::create_directories(temp / "folder");
    EXPECT_EQ(ImageType(temp / "folder", untouched), -1);
    EXPECT_EQ(untouched[0], 0xEE);
}

class DiscHeaderInfoTest : public LoaderTest {
protected:
    // The tests append file names directly to this path, so its trailing slash is needed. The
    // version is stored here so that it is already in the ini file when a test calls Start().
    DiscHeaderInfoTest() : images(temp / "my images/") {
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        std::filesystem::create_directories(images);
    }

    // What the info dialog showed: the type field, the runnable box, the other fields.
    struct Shown {
        std::string type;
        bool isRunnable = false;
        std::vector<std::string> fields;  // Edit1 to Edit7
    };

    // Chooses the file for "Show info"; when a dialog is expected, reads and closes it.
    std::optional<Shown> ShowInfo(TLoaderByDervo& form, const std::string& file, bool isDialogExpected,
                                  const std::function<void(TForm5&)>& look = {}) {
        std::optional<Shown> shown;
        if (isDialogExpected) {
            // The callback has to be set before the click on Button15, because a modal dialog
            // keeps that click from returning until it is closed. It captures locals by reference,
            // which works because it runs while ShowInfo is still on the stack.
            WhenModalOpens([&](QWidget* modal) {
                auto* info = dynamic_cast<TForm5*>(modal);
                // A failed assertion leaves only this callback, not the test; the result then
                // stays empty and the caller's check on it fails.
                ASSERT_NE(info, nullptr);
                Shown seen{info->Edit8->text().toStdString(), info->CheckBox1->isChecked(), {}};
                for (QLineEdit* edit : {info->Edit1, info->Edit2, info->Edit3, info->Edit4, info->Edit5,
                                        info->Edit6, info->Edit7})
                    seen.fields.push_back(edit->text().toStdString());
                // Runs after the fields were copied, so a callback may change the dialog without
                // altering the returned values.
                if (look) look(*info);
                shown = seen;
                QTest::mouseClick(info->Button1, Qt::LeftButton);
            });
        }
        dialogs.chosenFiles = {file};
        QTest::mouseClick(form.Button15, Qt::LeftButton);
        return shown;
    }

    std::string images;
};

TEST_F(DiscHeaderInfoTest, TypeTextsMessagesAndTheRunnableBox) {
    const std::string header = FixtureHeader();
    WriteFile(images + "game.iso", header + std::string(2048, 'i'));
    WriteFile(images + "raw.iso", std::string(16, '\xFF') + header);
    WriteFile(images + "plain.iso", std::string(2048, 'p'));
    // The sheets below name "game.bin" in lower case, so on a case-sensitive file system they open
    // only if the lookup ignores case.
    WriteFile(images + "GAME.BIN", std::string(16, '\0') + header);
    WriteFile(images + "game.image", header);
    WriteFile(images + "game.img", header);
    WriteFile(images + "game", std::string(16, '\0') + header);
    // Holds the text of a sheet but lacks the .cue extension, so it is read as an image and no
    // mark is found.
    WriteFile(images + "notes.txt", "FILE \"GAME.BIN\" BINARY\r\n");
    const std::string track = "TRACK 01 MODE1/2352\r\n  INDEX 01 00:00:00\r\n";
    struct Case {
        const char* what;
        const char* file;
        std::string sheet;  // written as the file when not empty
        const char* type;   // nothing for a message
        bool isRunnable;
        const char* message;
    };
    // Among these cases the runnable box is set only for a sheet whose data is BIN/2352 with no
    // audio type added. An empty line ends the reading of a sheet, so the WAVE track after it in
    // d.cue is not seen and the box stays set. The cut at 18 characters turns "CUE:
    // IMAGE/2048+WAVE" into "CUE: IMAGE/2048+WA".
    const Case cases[] = {
        {"ISO, header at 0", "game.iso", "", "ISO/2048", false, nullptr},
        {"ISO, header at 16", "raw.iso", "", "ISO/2352", false, nullptr},
        {"ISO without a header", "plain.iso", "", nullptr, false, "Unknown file type"},
        {"missing ISO", "none.iso", "", nullptr, false, "Unknown file type"},
        {"raw sheet", "a.cue", "FILE \"game.bin\" BINARY\r\n" + track, "CUE: BIN/2352", true, nullptr},
        {"lower-case sheet", "b.cue", "file \"game.bin\" binary\r\n  track 01 mode1/2352\r\n", "CUE: BIN/2352",
         true, nullptr},
        {"sheet with audio", "c.cue",
         "FILE \"game.bin\" BINARY\r\n" + track + "file \"t2.wav\" wave\r\n  TRACK 02 AUDIO\r\n",
         "CUE: BIN/2352+WAVE", false, nullptr},
        {"audio after an empty line", "d.cue",
         "FILE \"game.bin\" BINARY\r\n" + track + "\r\nFILE \"t2.wav\" WAVE\r\n", "CUE: BIN/2352", true, nullptr},
        {"ISO sheet", "e.cue", "FILE \"game.iso\" BINARY\r\nTRACK 01 MODE1/2048\r\n", "CUE: ISO/2048", false,
         nullptr},
        {"type cut to 18 characters", "f.cue",
         "FILE \"game.image\" BINARY\r\nTRACK 01 MODE1/2048\r\nFILE \"x.wav\" WAVE\r\n", "CUE: IMAGE/2048+WA",
         false, nullptr},
        {"mode 2", "g.cue", "FILE \"game.bin\" BINARY\r\nTRACK 01 MODE2/2352\r\n", nullptr, false,
         "Unknown file type"},
        {"no BINARY on line 1", "h.cue", "REM first\r\nFILE \"game.bin\" BINARY\r\n" + track, nullptr, false,
         "Wrong Format 1"},
        {"larger than a sheet can be", "j.cue", "FILE \"game.bin\" BINARY\r\n" + track + std::string(kMaxSheetBytes, ' '),
         nullptr, false, "Wrong Format 1"},
        {"missing data file", "i.cue", "FILE \"gone.bin\" BINARY\r\n" + track, nullptr, false, "Open file error"},
        // Any other file is read as an image; the loader runs only sheets.
        {"a raw image", "GAME.BIN", "", "BIN/2352", false, nullptr},
        {"an image of another extension", "game.img", "", "IMG/2048", false, nullptr},
        {"an image without an extension", "game", "", "IMAGE/2352", false, nullptr},
        {"no image", "notes.txt", "", nullptr, false, "Unknown file type"},
    };
    // One form serves all the cases in turn, so a type or box state left over from an earlier file
    // would show up as a failure in a later one.
    auto form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.sheet.empty()) WriteFile(images + c.file, c.sheet);
        dialogs.messages.clear();
        std::optional<Shown> shown = ShowInfo(*form, images + c.file, c.type != nullptr);
        EXPECT_EQ(dialogs.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        // Stops the whole test on a mismatch, since the lines below read through the optional.
        ASSERT_EQ(shown.has_value(), c.type != nullptr);
        if (!shown) continue;
        EXPECT_EQ(shown->type, c.type);
        EXPECT_EQ(shown->isRunnable, c.isRunnable);
        EXPECT_EQ(shown->fields[0], "VESTREL TESTERS ");
    }
    EXPECT_EQ(dialogs.openRequests.front(), "ISO \\ CUE|*.iso;*.cue|All files|*.* []");

    dialogs.chosenFiles = {std::nullopt};  // cancelled: nothing shown
    dialogs.messages.clear();
    QTest::mouseClick(form->Button15, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The dialog for a fixture header shows every field whole, beyond the typing limits.
TEST_F(DiscHeaderInfoTest, TheDialogShowsEveryField) {
    // 'K' is not a known area letter, so the region field is expected to show the bare letter.
    WriteFile(images + "game.iso", FixtureHeader('K'));
    auto form = Start();
    QImage picture;
    std::optional<Shown> shown = ShowInfo(*form, images + "game.iso", true, [&](TForm5& info) {
        EXPECT_EQ(info.windowTitle(), "ISO/CUE/BIN Info");
        EXPECT_EQ(info.size(), QSize(310, 224));
        EXPECT_FALSE(info.CheckBox1->isEnabled());
        EXPECT_EQ(info.Label9->text(), "Runable by loader");
        EXPECT_EQ(info.Edit8->geometry(), QRect(136, 136, 169, 21));
        // Typing stops at the limit; the texts put in are whole.
        info.Edit2->setText("");
        // Fourteen keys are sent and ten are kept. The serial is put back afterwards because the
        // picture taken next must show it.
        QTest::keyClicks(info.Edit2, "ABCDEFGHIJKLMN");
        EXPECT_EQ(info.Edit2->text(), "ABCDEFGHIJ");
        info.Edit2->setText("T-12345G  ");
        picture = info.grab().toImage();
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->fields, (std::vector<std::string>{"VESTREL TESTERS ", "T-12345G  ", "V1.002", "K",
                                                       "1996-03-15", "THE LONGEST TEST GAME NAME EVER!",
                                                       "CD-1/1"}));
    // The pixel probes below use fixed coordinates, so the picture must have exactly this size
    // before they are read.
    ASSERT_EQ(picture.size(), QSize(310, 224));
    std::filesystem::create_directories(VESTREL_BINARY_DIR "/golden-candidates");
    picture.save(VESTREL_BINARY_DIR "/golden-candidates/disc-info.png");
    // Text is drawn at the start of each field and the right part of the short version field is
    // empty; the OK button is drawn where it belongs.
    auto isDark = [&](int x, int y) { return qGray(picture.pixel(x, y)) < 100; };
    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive loops: QRect(3, 20, 40, 13) covers columns 3 to 42 and rows 20 to 32.
    auto hasDark = [&](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (isDark(x, y)) return true;
        return false;
    };
    // Each probe lies just inside the left edge of a field: Edit8 starts at (136, 136) and its
    // probe at (139, 140).
    for (QRect field : {QRect(3, 20, 40, 13), QRect(139, 20, 40, 13), QRect(3, 60, 30, 13), QRect(139, 60, 8, 13),
                        QRect(3, 100, 40, 13), QRect(139, 100, 40, 13), QRect(3, 140, 30, 13), QRect(139, 140, 40, 13)})
        EXPECT_TRUE(hasDark(field)) << field.x() << "," << field.y();
    EXPECT_FALSE(hasDark(QRect(80, 60, 40, 13)));
    EXPECT_TRUE(hasDark(QRect(260, 198, 20, 12)));  // "OK"
}

}  // namespace
