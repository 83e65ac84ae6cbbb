/*
 * Answers the window's pickers and message boxes with Qt's own modal dialogs, so a call returns
 * only once the user has closed the dialog. Only the question builds its box by hand, because its
 * accepting button carries the caller's wording. The folder opener stands outside the class and
 * passes an absolute path on to the platform layer.
 */
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "platform/open_folder.h"

namespace qvr {

QString QtDialogProvider::get_open_file_name(QWidget* parent, const QString& title,
                                             const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString QtDialogProvider::get_existing_directory(QWidget* parent, const QString& title,
                                                 const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

QString QtDialogProvider::get_save_file_name(QWidget* parent, const QString& title,
                                             const QString& dir) {
    return QFileDialog::getSaveFileName(parent, title, dir);
}

void QtDialogProvider::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogProvider::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

bool QtDialogProvider::question(QWidget* parent, const QString& title, const QString& text,
                                const QString& accept) {
    // Cancel doubles as the box's escape button, so Esc or closing the window gives false.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Cancel, parent);
    QPushButton* accept_button = box.addButton(accept, QMessageBox::AcceptRole);
    box.setDefaultButton(accept_button);
    box.exec();
    // With a custom button exec() returns an opaque value, so the clicked button itself is
    // compared.
    return box.clickedButton() == accept_button;
}

bool open_folder_on_desktop(const QString& folder) {
    // Absolute, so the opener can never take the folder's name for one of its options.
    return open_folder(QFileInfo(folder).absoluteFilePath().toStdString());
}

}  // namespace qvr
