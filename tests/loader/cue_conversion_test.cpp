/*
 * Runs the loader's two conversions of a disc image into a CUE sheet and checks the sheet, the
 * image folder and the dialogs. Button12 writes a sheet for the image as it is; Button13 has the
 * iso2raw program beside the loader make a raw .bin first and writes the sheet for that. Each test
 * fills the folder in images, starts a form and calls Convert, which queues the chosen image and
 * clicks. Answers to questions are queued in dialogs.okAnswers before that call, and a Button13
 * conversion that is to succeed needs InstallConverter() first.
 */
#include "tests/loader/loader_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <optional>

namespace {

class CueConversionTest : public LoaderTest {
protected:
    // The path ends in a slash, so the tests append names directly. Its blank is deliberate input
    // too: blanks are replaced in file names, while the folder keeps its name.
    CueConversionTest() : images(temp / "my images/") {
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        std::filesystem::create_directories(images);
    }

    // Our converter beside the loader, as it is installed.
    void InstallConverter() {
        // copy_file throws when the target exists, so a test that installs the converter
        // repeatedly has to remove the old copy first.
        std::filesystem::copy_file(VESTREL_BINARY_DIR "/bin/iso2raw", own + "iso2raw");
    }

    // Chooses the image in the open dialog and clicks the conversion's button.
    void Convert(TLoaderByDervo& form, const char* button, const std::string& image) {
        // The assignment drops any choice an earlier step left unused.
        dialogs.chosenFiles = {images + image};
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
    }

    std::string images;
};

// The data track as Button12 writes it, with Windows line ends. The tests that compare with it use
// an image that is called my_game.iso in the end, as the name is part of the text.
constexpr char kDataPart2048[] =
    "FILE \"my_game.iso\" BINARY\r\nTRACK 01 MODE1/2048\r\nINDEX 01 00:00:00\r\nPOSTGAP 00:02:00\r\n";

TEST_F(CueConversionTest, IsoAndWavesBecomeASheetUnderUnderscoredNames) {
    WriteFile(images + "my game.iso", std::string(2048 * 3, 'd'));
    WriteFile(images + "track 2.wav", "RIFF");
    WriteFile(images + "track 3.wav", "RIFF");
    auto form = Start();
    form->CheckBox5->setChecked(true);  // not consulted here
    Convert(*form, "Button12", "my game.iso");
    EXPECT_EQ(dialogs.openRequests, (std::vector<std::string>{"ISO|*.iso|*.*|*.* []"}));
    EXPECT_EQ(ListTree(images), "my_game.cue\nmy_game.iso\ntrack_2.wav\ntrack_3.wav\n");
    // Only the first audio track, the one after the data, has a PREGAP line. Button12 indents the
    // lines of an audio track by six blanks; the sheet of Button13 has no indentation, so the two
    // texts cannot share one constant.
    EXPECT_EQ(ReadFile(images + "my_game.cue"), std::string(kDataPart2048) +
                                                    "FILE \"track_2.wav\" WAVE\r\nTRACK 02 AUDIO\r\n"
                                                    "      PREGAP 00:02:00\r\n      INDEX 01 00:00:00\r\n\r\n"
                                                    "FILE \"track_3.wav\" WAVE\r\nTRACK 03 AUDIO\r\n"
                                                    "      INDEX 01 00:00:00\r\n\r\n");
    EXPECT_TRUE(form->CheckBox5->isChecked());
    // The form's list holds the waves under their new names, counted from 0.
    EXPECT_EQ(form->files->count(), 2);
    EXPECT_EQ(form->files->itemText(1), "track_3.wav");
    EXPECT_TRUE(dialogs.messages.empty());

    dialogs.chosenFiles = {std::nullopt};  // cancelled: nothing happens
    QTest::mouseClick(form->Button12, Qt::LeftButton);
    EXPECT_EQ(ListTree(images), "my_game.cue\nmy_game.iso\ntrack_2.wav\ntrack_3.wav\n");
}

TEST_F(CueConversionTest, AudioTracksFollowTheWavesInNameOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> waves;  // a name ending in '/' is a folder
        std::string tracks;              // "name:track" of each FILE ... WAVE block
    };
    std::vector<std::string> ten;
    std::string tenTracks;
    // Wave i becomes track i + 1, since track 01 is the data. The two numbers therefore reach two
    // digits at different steps: i = 8 gives w08.wav:09, i = 9 gives w09.wav:10 and i = 10 gives
    // w10.wav:11.
    for (int i = 1; i <= 10; ++i) {
        std::string number = std::to_string(i), track = std::to_string(i + 1);
        ten.push_back("w" + std::string(i < 10 ? "0" : "") + number + ".wav");
        tenTracks += ten.back() + ":" + std::string(i + 1 < 10 ? "0" : "") + track + " ";
    }
    // The sheet follows the order of characters: t10.wav comes before t2.wav because '1' is less
    // than '2', and "t 1.wav" before "t_1.wav" because a blank is less than an underscore.
    const Case cases[] = {
        {"no wave", {}, ""},
        {"ten waves", ten, tenTracks},
        {"alphabetical, not numeric", {"t2.wav", "t10.wav"}, "t10.wav:02 t2.wav:03 "},
        {"letter case neither sorts nor selects", {"b.WAV", "A.wav", "c.txt"}, "A.wav:02 b.WAV:03 "},
        {"folders are no waves", {"d.wav/", "e.wav"}, "e.wav:02 "},
        // The underscored name is taken: the wave keeps its name, which the sheet gives.
        {"a taken name", {"t 1.wav", "t_1.wav"}, "t 1.wav:02 t_1.wav:03 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case: besides the old waves, a sheet left by the case before
        // would bring up the question whether to replace it.
        std::filesystem::remove_all(images);
        std::filesystem::create_directories(images);
        WriteFile(images + "my_game.iso", "");
        for (const std::string& wave : c.waves) {
            if (wave.back() == '/') {
                std::filesystem::create_directories(images + wave);
            } else {
                WriteFile(images + wave, "RIFF");
            }
        }
        auto form = Start();
        Convert(*form, "Button12", "my_game.iso");
        std::string sheet = ReadFile(images + "my_game.cue");
        ASSERT_EQ(sheet.substr(0, std::strlen(kDataPart2048)), kDataPart2048);
        std::string tracks;
        // Each hit is the quote that closes a wave's name. The name starts 6 characters after the
        // nearest FILE before it, and the track number 14 characters after the quote: 8 for the
        // searched text and 6 for "TRACK ". So FILE "t10.wav" WAVE followed by TRACK 02 AUDIO
        // gives "t10.wav:02 ".
        for (size_t at = sheet.find("\" WAVE\r\n"); at != std::string::npos; at = sheet.find("\" WAVE\r\n", at + 1)) {
            size_t name = sheet.rfind("FILE \"", at) + 6;
            tracks += sheet.substr(name, at - name) + ":" + sheet.substr(at + 14, 2) + " ";
        }
        EXPECT_EQ(tracks, c.tracks);
    }
}

TEST_F(CueConversionTest, RawConversionMakesTheImageAndItsSheet) {
    InstallConverter();
    WriteFile(images + "my game.iso", std::string(2048 * 2, 'd'));
    WriteFile(images + "song.wav", "RIFF");
    auto form = Start();
    Convert(*form, "Button13", "my game.iso");
    // Each sector of 2048 bytes grows to 2352, so the image of two sectors gives 4704 bytes.
    EXPECT_EQ(std::filesystem::file_size(images + "my_game.bin"), 2352u * 2);
    const std::string dataPart =
        "FILE \"my_game.bin\" BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:00\r\nPOSTGAP 00:02:00\r\n";
    EXPECT_EQ(ReadFile(images + "my_game.cue"),
              dataPart + "FILE \"song.wav\" WAVE\r\nTRACK 02 AUDIO\r\nPREGAP 00:02:00\r\nINDEX 01 00:00:00\r\n\r\n");
    EXPECT_EQ(ListTree(images), "my_game.bin\nmy_game.cue\nmy_game.iso\nsong.wav\n");  // no tool left behind

    // "Process only ISO" leaves the audio out once.
    form->CheckBox5->setChecked(true);
    dialogs.okAnswers = {true};  // the image and the sheet made before are replaced
    // The first conversion renamed the image, so the name with the underscore has to be chosen
    // now.
    Convert(*form, "Button13", "my_game.iso");
    EXPECT_EQ(ReadFile(images + "my_game.cue"), dataPart);
    // The box is cleared by the conversion that used it, so the next one includes the audio again.
    EXPECT_FALSE(form->CheckBox5->isChecked());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(CueConversionTest, ImageOfAnotherExtensionIsNamedAsItIs) {
    InstallConverter();
    WriteFile(images + "game.img", std::string(2048, 'd'));
    auto form = Start();
    Convert(*form, "Button12", "game.img");
    // The 25 characters compared reach just past the first line end, enough to show the extension
    // in the FILE line.
    EXPECT_EQ(ReadFile(images + "game.cue").substr(0, 25), "FILE \"game.img\" BINARY\r\nT");
    // Both conversions call their sheet game.cue, so the second one asks about the sheet of the
    // first.
    dialogs.okAnswers = {true};
    Convert(*form, "Button13", "game.img");
    EXPECT_EQ(ReadFile(images + "game.cue").substr(0, 25), "FILE \"game.bin\" BINARY\r\nT");
    EXPECT_EQ(std::filesystem::file_size(images + "game.bin"), 2352u);
}

// A conversion asks before its sheet or image takes the name of a file there, and on Cancel
// changes nothing; a file there is only ever replaced by a whole new one.
TEST_F(CueConversionTest, FilesThereBeforeAreReplacedOnlyWhenAskedAndWhole) {
    const std::string kNewSheet = "FILE \"game.iso\" BINARY\r\nTRACK 01 MODE1/2048\r\n";
    struct Case {
        const char* what;
        const char* button;
        bool isConverterInstalled;
        std::optional<bool> answer;  // nothing: no question
        bool isDiskFull;
        const char* message;         // "" for none; one naming the sheet when it ends in "game.cue"
        std::string sheet;           // game.cue afterwards: its start
        std::string image;           // game.bin afterwards: its start, "" when there is none
    };
    const std::string older = "an older image";
    // Button12 never touches game.bin, so its rows expect the older image even after OK. In the
    // successful raw case the new image is known by its first two bytes; the length is given
    // because the first is zero. A full disk and a missing converter end in the same message.
    const Case cases[] = {
        {"sheet, Cancel", "Button12", false, false, false, "", "my own sheet", older},
        {"sheet, OK", "Button12", false, true, false, "", kNewSheet, older},
        {"sheet, OK, full disk", "Button12", false, true, true, "game.cue", "my own sheet", older},
        {"raw image, Cancel", "Button13", true, false, false, "", "my own sheet", older},
        {"raw image, OK", "Button13", true, true, false, "", "FILE \"game.bin\" BINARY", std::string("\0\xff", 2)},
        {"raw image, OK, full disk", "Button13", true, true, true, "Make CUE I/O Error:1", "my own sheet", older},
        {"raw image, OK, no converter", "Button13", false, true, false, "Make CUE I/O Error:1", "my own sheet", older},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the converter of an earlier case, both for the case that must run without one
        // and because InstallConverter cannot copy over it.
        std::filesystem::remove_all(own + "iso2raw");
        if (c.isConverterInstalled) InstallConverter();
        std::filesystem::remove_all(images);
        std::filesystem::create_directories(images);
        WriteFile(images + "game.iso", std::string(2048 * 4, 'd'));
        WriteFile(images + "game.cue", "my own sheet");
        WriteFile(images + "game.bin", older);
        // This list must also hold after a successful conversion: all three names exist already,
        // so only contents may change. A temporary file left behind would show up as an extra
        // name.
        const std::string before = ListTree(images);
        auto form = Start();
        dialogs.messages.clear();
        dialogs.questions.clear();
        if (c.answer) dialogs.okAnswers = {*c.answer};
        {
            // The limit lasts for the conversion only and ends with the block, before the results
            // are checked. At 16 bytes per file neither the new sheet nor the raw image can be
            // completed.
            std::optional<ScopedFullDisk> full;
            if (c.isDiskFull) full.emplace(16);
            Convert(*form, c.button, "game.iso");
        }
        // Button12 replaces one file and asks about that one; Button13 names the image and the
        // sheet in a single question.
        const std::string question = std::string(c.button) == "Button12"
                                         ? "Warning: " + images + "game.cue is already there. Replace it?"
                                         : "Warning: These files are already there:\n" + images + "game.bin\n" +
                                               images + "game.cue\nReplace them?";
        EXPECT_EQ(dialogs.questions, (std::vector<std::string>{question}));
        if (std::string(c.message).ends_with("game.cue")) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_NE(dialogs.messages[0].find(images + "game.cue"), std::string::npos) << dialogs.messages[0];
        } else {
            EXPECT_EQ(dialogs.messages, *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        }
        // Compared over the length of the expected start only, as the rows give no complete sheet.
        EXPECT_EQ(ReadFile(images + "game.cue").substr(0, c.sheet.size()), c.sheet);
        EXPECT_EQ(ReadFile(images + "game.bin").substr(0, c.image.size()), c.image);
        EXPECT_EQ(ListTree(images), before);  // no file lost, no part of one left
    }
}

// A name a sheet cannot hold is refused before anything is converted or renamed.
TEST_F(CueConversionTest, WhatCannotBecomeASheetIsSaid) {
    // With the converter in place, a refusal by Button13 cannot be mistaken for the error of a
    // missing program.
    InstallConverter();
    const std::string cannotHold = " cannot be written into a CUE sheet (it holds a double quote or a line break)";
    struct Case {
        const char* what;
        const char* button;
        std::vector<std::string> files;  // the image first
        std::string message;
    };
    // In the wave cases the image has a blank in its name and would be renamed by a conversion.
    // The unchanged folder list thus shows that the waves' names are checked before the image is
    // touched.
    const Case cases[] = {
        {"a quote in the image's name", "Button12", {"my \"best\".iso"}, "The name my \"best\".iso" + cannotHold},
        {"a line break in the image's name", "Button13", {"two\nlines.iso"}, "The name two\nlines.iso" + cannotHold},
        {"a quote in a wave's name", "Button13", {"my game.iso", "track \"2\".wav"}, "The name track \"2\".wav" + cannotHold},
        {"a line break in a wave's name", "Button12", {"my game.iso", "track\n2.wav"}, "The name track\n2.wav" + cannotHold},
    };
    // One form serves all cases, so a refusal must leave it able to convert again, and the
    // messages have to be cleared for each case.
    auto form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(images);
        std::filesystem::create_directories(images);
        for (const std::string& file : c.files) WriteFile(images + file, std::string(2048, 'd'));
        const std::string before = ListTree(images);
        dialogs.messages.clear();
        Convert(*form, c.button, c.files[0]);
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(ListTree(images), before);
    }
}

// A name that a folder holds is no file to replace: nothing is asked, and the box says why.
TEST_F(CueConversionTest, AFolderInTheSheetsPlaceIsSaid) {
    WriteFile(images + "game.iso", std::string(2048, 'd'));
    // The folder has something in it, so the list at the end also shows that its contents were
    // left alone.
    std::filesystem::create_directories(images + "game.cue/inside");
    auto form = Start();
    Convert(*form, "Button12", "game.iso");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{images + "game.cue is a folder"}));
    EXPECT_EQ(ListTree(images), "game.cue\ngame.cue/inside\ngame.iso\n");
}

}  // namespace
