#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// A dialog the loader creates at start-up and never shows: three texts, "OK", "Cancel"
// (closes it) and "Set" (does nothing).
class TForm1 : public QDialog {
public:
    explicit TForm1(QWidget* parent = nullptr);

    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
};
