/*
 * Answers the loader's questions with modal Qt dialogs, turning paths from bytes to QString and
 * back through QFile, so a chosen name keeps the file system's encoding.
 */
#include "loader/dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

void ScreenDialogs::ShowMessage(QWidget* owner, const QString& text) {
    QMessageBox::information(owner, QCoreApplication::applicationName(), text);
}

bool ScreenDialogs::AskOkCancel(QWidget* owner, const QString& text, const QString& title) {
    // Enter gives OK, the default button; Escape or closing the box counts as Cancel.
    return QMessageBox::question(owner, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

std::optional<std::string> ScreenDialogs::OpenFile(QWidget* owner, const QString& filter,
                                                   const std::string& fileName) {
    QFileDialog dialog(owner, QString(), QString(), FileDialogFilter(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!fileName.empty()) dialog.selectFile(QFile::decodeName(fileName.c_str()));
    // The empty check keeps first() from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
}

std::optional<std::string> ScreenDialogs::ChooseFolder(QWidget* owner, const QString& title) {
    QString folder = QFileDialog::getExistingDirectory(owner, title, QDir::homePath());
    if (folder.isEmpty()) return std::nullopt;
    return QFile::encodeName(folder).toStdString();
}

QString FileDialogFilter(const QString& filter) {
    QStringList parts = filter.split('|');
    QStringList filters;
    // Steps by whole pairs: "ISO|*.iso|*.*|*.*" becomes "ISO (*.iso);;*.* (*.*)", and a last
    // description without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Qt separates the masks inside the parentheses by blanks.
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters.join(";;");
}
