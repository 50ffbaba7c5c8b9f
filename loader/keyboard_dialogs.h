#pragma once

#include "loader/main_form.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QKeyEvent;
class QLabel;
class QPushButton;

// The key code a key pressed in the capture window stands for: nothing for Escape, the
// cursor keys' codes for the cursor keys, else the code of the key's native scan code (0 when
// no key has it). qtKey is the toolkit's key, the counterpart of a virtual-key code.
std::optional<int> CapturedKeyCode(int qtKey, uint32_t nativeScanCode);

// The text of a pad key's label when the dialog opens or after "Reset" (index 0-12 in the
// key map's order) and after a capture of any pad key.
std::string OpeningLabel(int index, int code);
std::string CapturedLabel(int code);

// The key code a stored key text holds: its decimal value 0-255, 0 for any other text.
int KeyCodeOfText(const std::string& text);

// The capture window: the first key pressed in it that has a key code closes it.
class TForm3 : public QDialog {
public:
    explicit TForm3(QWidget* owner);

    // The code to store, nothing after Escape or before a key was pressed.
    std::optional<int> CapturedCode() const { return capturedCode; }

    QLabel* Label1;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    void FormKeyDown(QKeyEvent* event);

    std::optional<int> capturedCode;
    bool isKeyPressed = false;
};

// The keyboard dialog of one player: the pad's thirteen keys with the keyboard key of each.
class TForm2 : public QDialog {
public:
    explicit TForm2(TLoaderByDervo& owner);

    void FormCreate();
    void Button3Click(QPushButton* sender);  // every pad-key button: captures one key
    void Button1Click();                     // "OK"
    void Button2Click();                     // "Cancel"
    void Button16Click();                    // "Reset"

    // The working copy of the player's map, in the key map's order (pad key n at n - 1).
    std::array<int, kPadKeyCount> KeyCodes{};
    // The pad key being captured, 1-13; 0 outside a capture.
    int KeyIndex = 0;

    QLabel* Label1;
    std::array<QPushButton*, kPadKeyCount> padButtons;
    std::array<QLabel*, kPadKeyCount> padLabels;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button16;

private:
    PadKeys& PlayerKeys();
    // The working copy and the labels from the player's map, or from keys.
    void FillLabels();
    void FillLabels(const PadKeys& keys);

    TLoaderByDervo& owner;
};
