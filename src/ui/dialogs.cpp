#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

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

void open_folder_on_desktop(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace qvr
