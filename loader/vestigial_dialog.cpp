/*
 * Builds a fixed-size dialog from three empty labels above a row of three buttons, with OK and
 * Cancel wired to the standard dialog results.
 */
#include "loader/vestigial_dialog.h"

#include <QLabel>
#include <QPushButton>

namespace {

template <class Widget>
Widget* Place(QWidget* parent, const char* name, const char* text, int x, int y, int width) {
    // The parent owns the widget and deletes it, so the pointers kept in the form need no delete.
    auto* widget = new Widget(text, parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, 21);
    return widget;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QDialog(parent) {
    setObjectName("Form1");
    setFixedSize(250, 120);
    StaticText1 = Place<QLabel>(this, "StaticText1", "", 8, 8, 234);
    StaticText2 = Place<QLabel>(this, "StaticText2", "", 8, 30, 234);
    StaticText3 = Place<QLabel>(this, "StaticText3", "", 8, 52, 234);
    // Buttons start 80 apart and are 75 wide, leaving gaps of 5.
    Button1 = Place<QPushButton>(this, "Button1", "OK", 8, 88, 75);
    Button2 = Place<QPushButton>(this, "Button2", "Cancel", 88, 88, 75);
    Button3 = Place<QPushButton>(this, "Button3", "Set", 168, 88, 75);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}
