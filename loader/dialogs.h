#pragma once

#include <optional>
#include <string>

class QString;
class QWidget;

// Every modal box and file dialog of the loader goes through this interface, so that tests
// can answer them from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A box with the text and an OK button.
    virtual void ShowMessage(QWidget* owner, const QString& text) = 0;

    // A box with the text, the title and the buttons OK and Cancel; true for OK.
    virtual bool AskOkCancel(QWidget* owner, const QString& text, const QString& title) = 0;

    // The open dialog: filter pairs a description with a pattern ("Name|pattern|Name|pattern"),
    // fileName is the name it starts with (empty for none). The chosen file, or nothing when
    // the user cancels.
    virtual std::optional<std::string> OpenFile(QWidget* owner, const QString& filter,
                                                const std::string& fileName) = 0;

    // The folder browser with its title: the chosen folder, or nothing when the user cancels.
    virtual std::optional<std::string> ChooseFolder(QWidget* owner, const QString& title) = 0;
};

// The dialogs shown on the screen.
class ScreenDialogs : public Dialogs {
public:
    void ShowMessage(QWidget* owner, const QString& text) override;
    bool AskOkCancel(QWidget* owner, const QString& text, const QString& title) override;
    std::optional<std::string> OpenFile(QWidget* owner, const QString& filter,
                                        const std::string& fileName) override;
    std::optional<std::string> ChooseFolder(QWidget* owner, const QString& title) override;
};

// "Name|pattern|Name|pattern" in the form the toolkit's file dialog takes
// ("Name (pattern);;Name (pattern)"); patterns may hold several masks separated by ';'.
QString FileDialogFilter(const QString& filter);
