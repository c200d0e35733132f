/*
 * Shows a free-standing, non-modal Qt file dialog set up from the options, and reports the outcome
 * through a callback. The completion is kept in a shared holder and reached through a wrapper that
 * empties it before calling, so it runs at most once. The dialog's finished signal calls that
 * wrapper with the first selected path, or with none when the dialog was rejected or nothing was
 * selected.
 */
#include "Morvo/Platform/FolderPanel.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace morvo {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class DialogFolderPanel : public FolderPanel {
public:
    void begin(const FolderPanelOptions& options, std::function<void(std::optional<Url>)> completion) override {
        // Free-standing and non-modal, like a panel begun without a parent window.
        auto* dialog = new QFileDialog(nullptr, fromUtf8(options.title));
        // The dialog frees itself once closed. The finished connection uses the dialog as its
        // context, so the connection goes away with it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        // Folder-only mode is used only when files cannot be chosen and folders can. Every other
        // combination falls to a file mode.
        if (!options.canChooseFiles && options.canChooseDirectories) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog->setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
        }
        // Hidden files are added to the dialog's current filter rather than replacing it.
        QDir::Filters filters = dialog->filter();
        if (options.showsHiddenFiles) filters |= QDir::Hidden;
        dialog->setFilter(filters);
        if (!options.prompt.empty()) dialog->setLabelText(QFileDialog::Accept, fromUtf8(options.prompt));
        if (!options.directory.path.empty())
            dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(options.directory.path)));
        if (!options.message.empty()) {
            // The message is shown only when the dialog's layout is a grid. Otherwise it is not
            // added.
            if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
                auto* label = new QLabel(fromUtf8(options.message), dialog);
                label->setWordWrap(true);
                label->setObjectName("folder-panel-message");
                // The label goes into a new row below the existing ones and spans every column.
                grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }

        auto pending = std::make_shared<std::function<void(std::optional<Url>)>>(std::move(completion));
        auto finish = [pending](std::optional<Url> url) {
            if (!*pending) return;
            auto call = std::move(*pending);
            *pending = nullptr;
            call(std::move(url));
        };
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, finish](int result) {
            std::optional<Url> chosen;
            if (result == QDialog::Accepted) {
                const QStringList files = dialog->selectedFiles();
                // Only the first selected file is reported, even with multiple selection. The name
                // is encoded back into file-system path bytes.
                if (!files.isEmpty()) chosen = Url::file(QFile::encodeName(files.first()).toStdString(), true);
            }
            finish(std::move(chosen));
        });
        dialog->open();
    }
};

}  // namespace

std::shared_ptr<FolderPanel> makeDialogFolderPanel() { return std::make_shared<DialogFolderPanel>(); }

}  // namespace morvo
