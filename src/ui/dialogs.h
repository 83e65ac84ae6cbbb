#pragma once
// The window's file and message dialogs and its folder opener, behind small seams so that
// tests answer them in advance and never block on a modal dialog or start a file manager.

#include <QString>
#include <functional>

class QWidget;

namespace qvr {

class DialogProvider {
  public:
    virtual ~DialogProvider() = default;

    // Each picker returns the chosen path, or an empty text when the user cancelled.
    // `dir` is the folder (or, for saving, the suggested file name) the dialog opens with.
    virtual QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter) = 0;
    virtual QString get_existing_directory(QWidget* parent, const QString& title,
                                           const QString& dir) = 0;
    virtual QString get_save_file_name(QWidget* parent, const QString& title,
                                       const QString& dir) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with two buttons, `accept` and Cancel; true when `accept` was taken.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          const QString& accept) = 0;
};

// The toolkit's own dialogs.
class QtDialogProvider final : public DialogProvider {
  public:
    QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) override;
    QString get_existing_directory(QWidget* parent, const QString& title,
                                   const QString& dir) override;
    QString get_save_file_name(QWidget* parent, const QString& title, const QString& dir) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  const QString& accept) override;
};

// Shows a folder in the desktop's file manager, not waited for; false when no file manager
// could be started or it gave up at once.
using FolderOpener = std::function<bool(const QString& folder)>;

// The shell's open action on Windows, `open` on macOS, `xdg-open` elsewhere; no shell.
bool open_folder_on_desktop(const QString& folder);

}  // namespace qvr
