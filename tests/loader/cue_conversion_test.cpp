#include "tests/loader/loader_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace {

class CueConversionTest : public LoaderTest {
protected:
    CueConversionTest() : images(temp / "my images/") {
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        std::filesystem::create_directories(images);
    }

    // Our converter beside the loader, as it is installed.
    void InstallConverter() {
        std::filesystem::copy_file(VESTREL_BINARY_DIR "/bin/iso2raw", own + "iso2raw");
    }

    // Chooses the image in the open dialog and clicks the conversion's button.
    void Convert(TLoaderByDervo& form, const char* button, const std::string& image) {
        dialogs.chosenFiles = {images + image};
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
    }

    std::string images;
};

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
    EXPECT_EQ(ReadFile(images + "my_game.cue"), std::string(kDataPart2048) +
                                                    "FILE \"track_2.wav\" WAVE\r\nTRACK 02 AUDIO\r\n"
                                                    "      PREGAP 00:02:00\r\n      INDEX 01 00:00:00\r\n\r\n"
                                                    "FILE \"track_3.wav\" WAVE\r\nTRACK 03 AUDIO\r\n"
                                                    "      INDEX 01 00:00:00\r\n\r\n");
    EXPECT_TRUE(form->CheckBox5->isChecked());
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
    for (int i = 1; i <= 10; ++i) {
        std::string number = std::to_string(i), track = std::to_string(i + 1);
        ten.push_back("w" + std::string(i < 10 ? "0" : "") + number + ".wav");
        tenTracks += ten.back() + ":" + std::string(i + 1 < 10 ? "0" : "") + track + " ";
    }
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
    EXPECT_EQ(std::filesystem::file_size(images + "my_game.bin"), 2352u * 2);
    const std::string dataPart =
        "FILE \"my_game.bin\" BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:00\r\nPOSTGAP 00:02:00\r\n";
    EXPECT_EQ(ReadFile(images + "my_game.cue"),
              dataPart + "FILE \"song.wav\" WAVE\r\nTRACK 02 AUDIO\r\nPREGAP 00:02:00\r\nINDEX 01 00:00:00\r\n\r\n");
    EXPECT_EQ(ListTree(images), "my_game.bin\nmy_game.cue\nmy_game.iso\nsong.wav\n");  // no tool left behind

    // "Process only ISO" leaves the audio out once.
    form->CheckBox5->setChecked(true);
    Convert(*form, "Button13", "my_game.iso");
    EXPECT_EQ(ReadFile(images + "my_game.cue"), dataPart);
    EXPECT_FALSE(form->CheckBox5->isChecked());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(CueConversionTest, ImageOfAnotherExtensionIsNamedAsItIs) {
    InstallConverter();
    WriteFile(images + "game.img", std::string(2048, 'd'));
    auto form = Start();
    Convert(*form, "Button12", "game.img");
    EXPECT_EQ(ReadFile(images + "game.cue").substr(0, 25), "FILE \"game.img\" BINARY\r\nT");
    Convert(*form, "Button13", "game.img");
    EXPECT_EQ(ReadFile(images + "game.cue").substr(0, 25), "FILE \"game.bin\" BINARY\r\nT");
    EXPECT_EQ(std::filesystem::file_size(images + "game.bin"), 2352u);
}

// A name a sheet cannot hold is refused before anything is converted or renamed, and a sheet
// that cannot be written is said to be unwritten.
TEST_F(CueConversionTest, WhatCannotBecomeASheetIsSaid) {
    InstallConverter();
    const std::string cannotHold = " cannot be written into a CUE sheet (it holds a double quote or a line break)";
    struct Case {
        const char* what;
        const char* button;
        std::vector<std::string> files;  // the image first
        std::string message;
    };
    const Case cases[] = {
        {"a quote in the image's name", "Button12", {"my \"best\".iso"}, "The name my \"best\".iso" + cannotHold},
        {"a line break in the image's name", "Button13", {"two\nlines.iso"}, "The name two\nlines.iso" + cannotHold},
        {"a quote in a wave's name", "Button13", {"my game.iso", "track \"2\".wav"}, "The name track \"2\".wav" + cannotHold},
        {"a line break in a wave's name", "Button12", {"my game.iso", "track\n2.wav"}, "The name track\n2.wav" + cannotHold},
        {"a sheet that cannot be written", "Button12", {"game.iso", "game.cue/"}, "Cannot write " + images + "game.cue"},
    };
    auto form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(images);
        std::filesystem::create_directories(images);
        for (const std::string& file : c.files) {
            if (file.back() == '/') std::filesystem::create_directories(images + file);
            else WriteFile(images + file, std::string(2048, 'd'));
        }
        const std::string before = ListTree(images);
        dialogs.messages.clear();
        Convert(*form, c.button, c.files[0]);
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(ListTree(images), before);
    }
}

TEST_F(CueConversionTest, NoRawImageIsAnError) {
    WriteFile(images + "game.iso", std::string(2048, 'd'));
    WriteFile(images + "game.bin", "an older image");
    auto form = Start();
    Convert(*form, "Button13", "game.iso");  // no converter installed
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Make CUE I/O Error:1"}));
    EXPECT_FALSE(PathExists(images + "game.cue"));
}

}  // namespace
