#pragma once

#include <QFont>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QWidget>

// The loader's forms place every control at fixed coordinates, as they were designed.

template <class Widget>
Widget* Place(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* widget = new Widget(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, height);
    return widget;
}

template <class Widget>
Widget* PlaceWithText(QWidget* parent, const char* name, const char* text, int x, int y,
                      int width, int height) {
    Widget* widget = Place<Widget>(parent, name, x, y, width, height);
    widget->setText(text);
    return widget;
}

// Lets the user type at most maxLength characters into the edit; a text the program puts in
// is kept whole.
inline void LimitTypedLength(QLineEdit* edit, int maxLength) {
    QString pattern = QString(".{0,%1}").arg(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

// The face the forms' labels were drawn in, at a size in pixels.
inline QFont LabelFont(int pixelSize) {
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
    QFont font("Arial");
    font.setPixelSize(pixelSize);
    return font;
}
