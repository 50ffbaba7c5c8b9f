#include "tests/loader/loader_fixture.h"

#include "loader/keyboard_dialogs.h"
#include "loader/settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// The pad keys' labels in the key map's order.
const char* const kLabels[] = {"Label3", "Label6", "Label4", "Label5",  "Label2",  "Label7", "Label8",
                               "Label9", "Label10", "Label11", "Label12", "Label14", "Label13"};

class KeyboardDialogTest : public LoaderTest {
protected:
    KeyboardDialogTest() { Store(WinIni(), "Mloader", "version", "0.8.3c"); }

    // Clicks a pad key's button and presses a key in the capture window that opens.
    static void Capture(TForm2& dialog, const char* button, int qtKey, uint32_t nativeScanCode,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        WhenModalOpens([=](QWidget* capture) {
            EXPECT_EQ(capture->objectName(), "TForm3");
            QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, nativeScanCode, 0, 0);
            QApplication::sendEvent(capture, &press);
        });
        QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    }

    static std::vector<std::string> Labels(const TForm2& dialog) {
        std::vector<std::string> texts;
        for (const char* name : kLabels) texts.push_back(dialog.findChild<QLabel*>(name)->text().toStdString());
        return texts;
    }

    static PadKeys Keys(const char* const* codes) {
        PadKeys keys;
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = codes[i];
        return keys;
    }
};

TEST_F(KeyboardDialogTest, CaptureStoresTheKeyCodeAndLabelsIt) {
    struct Case {
        const char* key;
        int qtKey;
        uint32_t nativeScanCode;
        Qt::KeyboardModifiers modifiers;
        int code;
        const char* label;
    };
    const Case cases[] = {
        {"cursor left", Qt::Key_Left, 113, Qt::NoModifier, 203, "LEFT"},
        {"cursor up", Qt::Key_Up, 111, Qt::NoModifier, 200, "UP"},
        {"cursor right", Qt::Key_Right, 114, Qt::NoModifier, 205, "RIGHT"},
        {"cursor down", Qt::Key_Down, 116, Qt::NoModifier, 208, "DOWN"},
        {"F1", Qt::Key_F1, 67, Qt::NoModifier, 59, "F1"},
        {"keypad 1, Num Lock on", Qt::Key_1, 87, Qt::KeypadModifier, 79, "Num 1"},
        {"Shift", Qt::Key_Shift, 50, Qt::ShiftModifier, 42, "Shift"},
        {"Ctrl", Qt::Key_Control, 37, Qt::ControlModifier, 29, "Ctrl"},
        {"Enter", Qt::Key_Return, 36, Qt::NoModifier, 28, "Enter"},
        // Extended keys keep their own codes, apart from the keypad keys they share a scan
        // code with.
        {"Home", Qt::Key_Home, 110, Qt::NoModifier, 199, "Home"},
        {"keypad 7, Num Lock off", Qt::Key_Home, 79, Qt::KeypadModifier, 71, "Num 7"},
        {"right Ctrl", Qt::Key_Control, 105, Qt::ControlModifier, 157, "Right Ctrl"},
        {"keypad Enter", Qt::Key_Enter, 104, Qt::KeypadModifier, 156, "Num Enter"},
    };
    auto form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TForm2 dialog(*form);
        Capture(dialog, "Button7", c.qtKey, c.nativeScanCode, c.modifiers);  // pad key A
        EXPECT_EQ(dialog.KeyCodes[4], c.code);
        EXPECT_EQ(dialog.findChild<QLabel*>("Label2")->text().toStdString(), c.label);
        EXPECT_EQ(dialog.KeyIndex, 0);
        EXPECT_EQ(form->P1Keys[4], "48");  // nothing reaches the map before "OK"
    }
}

// A key the emulator has no code for is refused where it is pressed: the capture window says
// so and waits for another key, and the pad key keeps its code until one comes.
TEST_F(KeyboardDialogTest, AKeyWithoutACodeKeepsTheCaptureWaiting) {
    struct Case {
        const char* key;
        int qtKey;
        uint32_t nativeScanCode;
    };
    const Case cases[] = {
        {"no scan code", Qt::Key_unknown, 0},
        {"a scan code no key has", Qt::Key_LaunchMail, 250},
    };
    auto form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TForm2 dialog(*form);
        std::string saidInCapture;
        bool wasWaiting = false;
        WhenModalOpens([&](QWidget* capture) {
            QKeyEvent unusable(QEvent::KeyPress, c.qtKey, Qt::NoModifier, c.nativeScanCode, 0, 0);
            QApplication::sendEvent(capture, &unusable);
            saidInCapture = capture->findChild<QLabel*>("Label1")->text().toStdString();
            wasWaiting = capture->isVisible() && QApplication::activeModalWidget() == capture;
            QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, 67, 0, 0);
            QApplication::sendEvent(capture, &f1);
        });
        QTest::mouseClick(dialog.findChild<QPushButton*>("Button7"), Qt::LeftButton);  // pad key A
        EXPECT_TRUE(wasWaiting);
        EXPECT_EQ(saidInCapture, "This key cannot be used");
        EXPECT_EQ(dialog.KeyCodes[4], 59);
        EXPECT_EQ(dialog.findChild<QLabel*>("Label2")->text(), "F1");
    }
}

TEST_F(KeyboardDialogTest, EscapeKeepsTheKeyAndShowsItAgain) {
    auto form = Start();
    TForm2 dialog(*form);
    Capture(dialog, "Button3", Qt::Key_Escape, 9);  // pad key UP, on W
    EXPECT_EQ(dialog.KeyCodes[0], 17);
    EXPECT_EQ(dialog.findChild<QLabel*>("Label3")->text(), "W");
    form->P1Keys[0] = "200";
    TForm2 cursor(*form);
    Capture(cursor, "Button7", Qt::Key_Escape, 9);  // A keeps B
    Capture(cursor, "Button3", Qt::Key_Escape, 9);  // a cursor code keeps its word after a capture
    EXPECT_EQ(cursor.findChild<QLabel*>("Label3")->text(), "UP");
    EXPECT_EQ(cursor.findChild<QLabel*>("Label2")->text(), "B");
}

// Before a key the capture window stays open: a close request (its missing close box, the
// window manager's close) and a reject (the dialog's own way out) leave it waiting. Only the
// first key counts, Escape too: a key queued behind it changes nothing.
TEST_F(KeyboardDialogTest, OnlyTheFirstKeyClosesTheCaptureWindow) {
    struct Press {
        int qtKey;
        uint32_t nativeScanCode;
    };
    constexpr Press kF1 = {Qt::Key_F1, 67}, kEscape = {Qt::Key_Escape, 9};
    struct Case {
        const char* name;
        std::vector<Press> keys;  // after a close request and a reject
        int code;                 // of pad key UP, on W (17) before
        const char* label;
    };
    const Case cases[] = {
        {"then F1", {kF1}, 59, "F1"},
        {"then Escape", {kEscape}, 17, "W"},
        {"then Escape and F1", {kEscape, kF1}, 17, "W"},
        {"then F1 and Escape", {kF1, kEscape}, 59, "F1"},
    };
    auto form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm2 dialog(*form);
        bool wasWaiting = false;
        WhenModalOpens([&](QWidget* capture) {
            ASSERT_EQ(capture->objectName(), "TForm3");
            EXPECT_FALSE(capture->close());
            static_cast<QDialog*>(capture)->reject();
            wasWaiting = capture->isVisible() && QApplication::activeModalWidget() == capture &&
                         dialog.KeyIndex == 1;
            for (const Press& key : c.keys) {
                QKeyEvent press(QEvent::KeyPress, key.qtKey, Qt::NoModifier, key.nativeScanCode, 0, 0);
                QApplication::sendEvent(capture, &press);
            }
        });
        QTest::mouseClick(dialog.padButtons[0], Qt::LeftButton);  // pad key UP
        EXPECT_TRUE(wasWaiting);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(dialog.KeyCodes[0], c.code);
        EXPECT_EQ(dialog.findChild<QLabel*>("Label3")->text().toStdString(), c.label);
        EXPECT_EQ(dialog.KeyIndex, 0);
        EXPECT_EQ(dialog.findChildren<TForm3*>().size(), 0u);  // freed when it closed
    }
}

TEST_F(KeyboardDialogTest, OpeningLabelsFollowTheKeyNames) {
    auto form = Start();
    WhenModalOpens([](QWidget* modal) {
        auto& dialog = *static_cast<TForm2*>(modal);
        EXPECT_EQ(dialog.windowTitle(), "Keyboard Configuration");
        EXPECT_EQ(dialog.Label1->text(), "Player 2 Keyboard Configuration");
        EXPECT_EQ(Labels(dialog), (std::vector<std::string>{"Up", "Down", "Left", "Right", "Num 1", "Num 2",
                                                            "Num 3", "Num 4", "Num 5", "Num 6", "Num 7",
                                                            "Num 9", "Space"}));
        dialog.reject();
    });
    QTest::mouseClick(form->Button10, Qt::LeftButton);
    EXPECT_EQ(form->KeyPlayer, 2);

    // Codes no key has: a direction shows the number, any other pad key nothing; a text that
    // is no key code shows as no key.
    form->P1Keys[2] = "84";
    form->P1Keys[5] = "84";
    form->P1Keys[6] = "LEFT";
    form->KeyPlayer = 1;
    TForm2 dialog(*form);
    EXPECT_EQ(dialog.Label1->text(), "Player 1 Keyboard Configuration");
    EXPECT_EQ(Labels(dialog), (std::vector<std::string>{"W", "S", "84", "D", "B", "", "", "G", "H", "J", "T",
                                                        "U", "Enter"}));
}

TEST_F(KeyboardDialogTest, OkStoresDecimalCodesAndCancelNothing) {
    auto form = Start();
    const PadKeys defaults = form->P1Keys;
    {
        TForm2 dialog(*form);
        Capture(dialog, "Button3", Qt::Key_Left, 113);
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);  // Cancel
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(form->P1Keys, defaults);

    form->P1Keys[12] = "START";  // edited by hand
    TForm2 dialog(*form);
    Capture(dialog, "Button3", Qt::Key_Left, 113);
    Capture(dialog, "Button8", Qt::Key_F1, 67);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);  // OK
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(form->P1Keys, (PadKeys{"203", "31", "30", "32", "48", "59", "50", "34", "35", "36", "20", "22",
                                     "START"}));
    EXPECT_TRUE(form->SetInI());
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "UP"), "203");
    EXPECT_EQ(Stored(UserIni(), "P2KeyMap", "UP"), "200");
}

// "Reset" fills the dialog with the defaults; only "OK" makes them the map, "Cancel" keeps
// the map the dialog opened with.
TEST_F(KeyboardDialogTest, ResetTakesEffectOnlyWithOk) {
    Store(UserIni(), "P2KeyMap", "A", "30");
    Store(UserIni(), "P2KeyMap", "UP", "17");
    auto form = Start();
    form->KeyPlayer = 2;
    const PadKeys opened = form->P2Keys;
    ASSERT_NE(opened, Keys(kPlayer2DefaultKeys));
    for (QPushButton* TForm2::*closer : {&TForm2::Button2, &TForm2::Button1}) {  // Cancel, then OK
        TForm2 dialog(*form);
        Capture(dialog, "Button5", Qt::Key_F1, 67);
        QTest::mouseClick(dialog.Button16, Qt::LeftButton);  // Reset
        EXPECT_EQ(dialog.KeyCodes[3], 205);  // the capture is gone too
        EXPECT_EQ(dialog.KeyCodes[0], 200);
        EXPECT_EQ(Labels(dialog)[0], "Up");
        EXPECT_EQ(form->P2Keys, opened);
        QTest::mouseClick(dialog.*closer, Qt::LeftButton);
    }
    EXPECT_EQ(form->P2Keys, Keys(kPlayer2DefaultKeys));
    EXPECT_EQ(form->P1Keys, Keys(kPlayer1DefaultKeys));
}

TEST_F(KeyboardDialogTest, DialogsHaveTheirLayout) {
    auto form = Start();
    TForm2 dialog(*form);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(486, 198));
    EXPECT_EQ(dialog.pos(), QPoint(221, 165));
    QImage image = dialog.grab().toImage();
    for (QWidget* control : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(dialog.rect().contains(control->geometry()));
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->size(), QSize(75, 25));
        }
        // Every control but an empty label draws something.
        auto* label = qobject_cast<QLabel*>(control);
        if (label && label->text().isEmpty()) continue;
        QRect rect = control->geometry();
        QRgb first = image.pixel(rect.topLeft());
        bool hasDetail = false;
        for (int y = rect.top(); y <= rect.bottom() && !hasDetail; ++y)
            for (int x = rect.left(); x <= rect.right() && !hasDetail; ++x) hasDetail = image.pixel(x, y) != first;
        EXPECT_TRUE(hasDetail);
    }
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 16);
    EXPECT_EQ(dialog.findChildren<QLabel*>().size(), 14);

    TForm3 capture(&dialog);
    EXPECT_EQ(capture.size(), QSize(290, 59));
    EXPECT_EQ(capture.windowTitle(), "Weating for key press...");
    EXPECT_EQ(capture.Label1->geometry(), QRect(16, 16, 255, 27));
    EXPECT_FALSE(capture.windowFlags() & Qt::WindowCloseButtonHint);
}

}  // namespace
