/*
 * Opens a directory dialog without blocking and hands the result to a callback once it closes. The
 * dialog deletes itself afterwards, so the caller owns nothing.
 */
#include "app/ui/FolderChooser.h"

#include <QFileDialog>

namespace vantory {

void FileDialogFolderChooser::chooseFolder(QWidget* window, const std::string& startPath,
                                           std::function<void(std::optional<std::string>)> done) {
    const bool sheet = window && window->isVisible();
    auto* dialog = new QFileDialog(sheet ? window : nullptr, "Choose Recordings Folder",
                                   QString::fromStdString(startPath));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, "Use Folder");
    dialog->setToolTip("New recordings are saved here. Record starts straight away, without asking.");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (sheet) dialog->setWindowModality(Qt::WindowModal);
    // finished comes for accepting and cancelling alike, so `done` hears of both; it is copied
    // into the lambda because chooseFolder() has returned by then.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) done(std::nullopt);
        else done(files.first().toStdString());
    });
    dialog->open();
}

}  // namespace vantory
