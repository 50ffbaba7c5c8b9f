/*
 * Lets the user assign keyboard keys to one player's pad. Button9Click sets KeyPlayer and opens
 * TForm2, which copies that player's stored texts into KeyCodes, a working copy of numbers. Each
 * pad button opens a modal TForm3 that waits for one usable key press and hands its code back to
 * the working copy. Only "OK" writes the copy to the owner's map, as decimal text; leaving the
 * dialog otherwise drops it.
 */
#include "loader/keyboard_dialogs.h"

#include "loader/form_layout.h"
#include "platform/key_codes.h"
#include "loader/settings.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <cstddef>

namespace {

// The cursor keys: their key codes and the words their labels show after a capture.
struct CursorKey {
    int qtKey;
    int code;
    const char* word;
};
constexpr CursorKey kCursorKeys[] = {
    {Qt::Key_Up, 200, "UP"},
    {Qt::Key_Down, 208, "DOWN"},
    {Qt::Key_Left, 203, "LEFT"},
    {Qt::Key_Right, 205, "RIGHT"},
};

const CursorKey* FindCursorCode(int code) {
    for (const CursorKey& key : kCursorKeys)
        if (key.code == code) return &key;
    return nullptr;
}

// Each pad key's button and label: object names, caption, places (left, top) and label width.
struct PadKeyControls {
    const char* button;
    const char* caption;
    int buttonX, buttonY;
    const char* label;
    int labelX, labelY, labelWidth;
};
// A row's position is the pad key's index in the owner's key map, in KeyCodes, padButtons and
// padLabels, and in the joystick tool's padKey numbers: A is 4 in all of them. The numbers in the
// object names follow another order, so sorting the rows by name would assign keys to the wrong
// pad buttons.
constexpr PadKeyControls kPadKeyControls[kPadKeyCount] = {
    {"Button3", "UP", 96, 64, "Label3", 104, 40, 65},
    {"Button6", "DOWN", 96, 112, "Label6", 96, 144, 73},
    {"Button4", "LEFT", 24, 88, "Label4", 32, 64, 57},
    {"Button5", "RIGHT", 168, 88, "Label5", 176, 64, 65},
    {"Button7", "A", 264, 40, "Label2", 264, 16, 65},
    {"Button8", "B", 336, 40, "Label7", 336, 16, 65},
    {"Button9", "C", 408, 40, "Label8", 416, 16, 65},
    {"Button10", "X", 264, 104, "Label9", 264, 80, 65},
    {"Button11", "Y", 336, 104, "Label10", 336, 80, 65},
    {"Button12", "Z", 408, 104, "Label11", 413, 80, 65},
    {"Button13", "L", 264, 168, "Label12", 264, 144, 65},
    {"Button14", "R", 408, 168, "Label14", 413, 144, 65},
    {"Button15", "START", 336, 168, "Label13", 336, 144, 65},
};
constexpr int kDirectionKeyCount = 4;  // UP, DOWN, LEFT and RIGHT lead the key map

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kLabelHeight = 18;

QLabel* PlaceLabel(QWidget* parent, const char* name, int x, int y, int width, int height,
                   int pixelSize) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(LabelFont(pixelSize));
    label->setGeometry(x, y, width, height);
    return label;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(x, y, kButtonWidth, kButtonHeight);
    // Buttons keep no default role, so Enter reaches no button by itself.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// There are three outcomes: no value for Escape, which means keep the old key; 0 for a key without
// a code; otherwise the code. Cursor keys are recognised by the toolkit's key before the scan code
// is looked at, so they work even where the platform reports 0 as scan code.
std::optional<int> CapturedKeyCode(int qtKey, uint32_t nativeScanCode) {
    if (qtKey == Qt::Key_Escape) return std::nullopt;
    for (const CursorKey& key : kCursorKeys)
        if (key.qtKey == qtKey) return key.code;
    return KeyCodeOfNativeScanCode(nativeScanCode);
}

// The four directions show the bare number when a code has no name, so code 0 appears as "0" there
// and as an empty label on the other pad keys. A name from the table comes first: 200 opens as
// "Up", whereas CapturedLabel shows "UP".
std::string OpeningLabel(int index, int code) {
    std::string name = KeyName(code);
    if (index >= kDirectionKeyCount || !name.empty()) return name;
    const CursorKey* cursor = FindCursorCode(code);
    return cursor ? cursor->word : std::to_string(code);
}

std::string CapturedLabel(int code) {
    const CursorKey* cursor = FindCursorCode(code);
    return cursor ? cursor->word : KeyName(code);
}

// "200" builds up as 2, 20, 200. Empty text, a character that is no digit, and values above 255
// such as "256" all give 0, no key. The limit of three characters keeps the sum at 999 or less, so
// it cannot overflow.
int KeyCodeOfText(const std::string& text) {
    if (text.empty() || text.size() > 3) return 0;
    int code = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code <= 255 ? code : 0;
}

TForm3::TForm3(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("TForm3");
    setWindowTitle("Weating for key press...");
    move(346, 184);
    setFixedSize(290, 59);
    Label1 = PlaceLabel(this, "Label1", 16, 16, 255, 27, 24);
    Label1->setText("Weating for key press...");
    // The window has no control to take the focus, so it must accept the focus itself to receive
    // key presses.
    setFocusPolicy(Qt::StrongFocus);
}

// The base class is not called, so QDialog's own handling of Escape and Enter does not run and
// both keys reach the capture.
void TForm3::keyPressEvent(QKeyEvent* event) { FormKeyDown(event); }

void TForm3::FormKeyDown(QKeyEvent* event) {
    // Further presses, such as a held key repeating, must not replace the code already taken.
    if (isKeyPressed) return;
    std::optional<int> code = CapturedKeyCode(event->key(), event->nativeScanCode());
    // A key the emulator has no code for cannot be stored: the window says so and waits on.
    if (code == 0) {
        Label1->setText("This key cannot be used");
        return;
    }
    // Set before accept() because closeEvent refuses to close the window while it is false.
    isKeyPressed = true;
    capturedCode = code;
    accept();
}

// Only a key press closes the window.
void TForm3::closeEvent(QCloseEvent* event) {
    if (!isKeyPressed) event->ignore();
}

TForm2::TForm2(TLoaderByDervo& owner)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner(owner) {
    setObjectName("TForm2");
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    move(221, 165);
    setFixedSize(486, 198);

    Label1 = PlaceLabel(this, "Label1", 8, 8, 0, kLabelHeight, 16);
    for (size_t i = 0; i < kPadKeyCount; ++i) {
        const PadKeyControls& controls = kPadKeyControls[i];
        padButtons[i] = PlaceButton(this, controls.button, controls.caption, controls.buttonX,
                                    controls.buttonY);
        padLabels[i] = PlaceLabel(this, controls.label, controls.labelX, controls.labelY,
                                  controls.labelWidth, kLabelHeight, 16);
        QPushButton* button = padButtons[i];
        // All pad buttons share one handler, which learns from the argument which was clicked. The
        // pointer is captured by value because the variable ends with each pass of the loop.
        connect(button, &QPushButton::clicked, this, [this, button] { Button3Click(button); });
    }
    Button2 = PlaceButton(this, "Button2", "Cancel", 8, 168);
    Button1 = PlaceButton(this, "Button1", "OK", 80, 168);
    Button16 = PlaceButton(this, "Button16", "Reset", 152, 168);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Button16, &QPushButton::clicked, this, &TForm2::Button16Click);
    // Comes last because it writes to Label1 and the pad labels, which have to exist by then.
    FormCreate();
}

// Returns a reference into the owner, so writing through it changes the stored map at once. Any
// KeyPlayer other than 1 means player 2.
PadKeys& TForm2::PlayerKeys() { return owner.KeyPlayer == 1 ? owner.P1Keys : owner.P2Keys; }

void TForm2::FormCreate() {
    setWindowTitle("Keyboard Configuration");
    Label1->setText(owner.KeyPlayer == 1 ? "Player 1 Keyboard Configuration"
                                         : "Player 2 Keyboard Configuration");
    // Label1 was placed with a width of 0 and gets its size from the text here.
    Label1->adjustSize();
    FillLabels();
}

void TForm2::FillLabels() { FillLabels(PlayerKeys()); }

// Replaces the whole working copy together with the labels, so earlier captures are lost. The
// owner's map is not touched.
void TForm2::FillLabels(const PadKeys& keys) {
    for (size_t i = 0; i < kPadKeyCount; ++i) {
        KeyCodes[i] = KeyCodeOfText(keys[i]);
        padLabels[i]->setText(QString::fromStdString(OpeningLabel(int(i), KeyCodes[i])));
    }
}

void TForm2::Button3Click(QPushButton* sender) {
    size_t index = 0;
    while (index < kPadKeyCount && padButtons[index] != sender) ++index;
    if (index == kPadKeyCount) return;
    // Counts from 1, so that 0 can mean that no capture is under way.
    KeyIndex = int(index) + 1;
    {
        TForm3 capture(this);
        capture.exec();
        // After Escape there is no code, and the pad key keeps the one it had.
        if (std::optional<int> code = capture.CapturedCode()) KeyCodes[index] = *code;
    }
    padLabels[index]->setText(QString::fromStdString(CapturedLabel(KeyCodes[index])));
    KeyIndex = 0;
}

void TForm2::Button1Click() {
    PadKeys& keys = PlayerKeys();
    for (size_t i = 0; i < kPadKeyCount; ++i)
        if (KeyCodes[i] != 0) keys[i] = std::to_string(KeyCodes[i]);
    accept();
}

void TForm2::Button2Click() { reject(); }

void TForm2::Button16Click() {
    // Only the working copy takes the defaults: "OK" stores them, "Cancel" keeps the map.
    const char* const* defaults = owner.KeyPlayer == 1 ? kPlayer1DefaultKeys : kPlayer2DefaultKeys;
    PadKeys keys;
    for (size_t i = 0; i < kPadKeyCount; ++i) keys[i] = defaults[i];
    FillLabels(keys);
}

void TLoaderByDervo::Button9Click(QObject* sender) {
    // Must be set before the dialog is built, since TForm2's constructor already reads it to
    // choose the title and the key map.
    KeyPlayer = sender == Button9 ? 1 : 2;
    TForm2 dialog(*this);
    dialog.exec();
}
