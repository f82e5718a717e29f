// The window system's file dialog, behind the framework's file-dialog seam.
#include "platform/framework/cfiledialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include <algorithm>

#include "platform/qt/qt_window.h"
#include "platform/qt/window_system.h"

namespace {

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The window system's file dialog.
class QtFileDialogPresenter : public FileDialogPresenter {
public:
    // Runs the dialog modally and returns the chosen path as UTF-8. No window system, a cancelled
    // dialog and an empty selection all give nullopt, so the caller can't tell them apart.
    std::optional<std::string> Show(const FileDialogRequest& request) override {
        if (!HasWindowSystem()) return std::nullopt;
        // The handle is looked up among the live windows; one that is no longer there gives a
        // dialog without a parent.
        qt_window::QtWindow* owner = request.owner ? qt_window::QtWindowOf(request.owner->m_hWnd) : nullptr;
        const QString directory = request.initialDirectory.empty() ? QDir::currentPath() : ToQString(request.initialDirectory);
        QFileDialog dialog(owner ? owner->Widget()->window() : nullptr, ToQString(request.title), directory);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (request.pickFolder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setAcceptMode(request.openDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
            // A file to save may be new, so only an open request with OFN_FILEMUSTEXIST insists on
            // an existing one.
            dialog.setFileMode(request.openDialog && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                                          : QFileDialog::AnyFile);
            QStringList nameFilters;
            for (const FileDialogFilter& filter : request.filters) {
                // Qt reads the patterns from the last parentheses and, with the details hidden, shows the
                // description as it was given.
                QString patterns = ToQString(filter.patterns);
                // Qt separates patterns with spaces: "*.bmp;*.dib" becomes "*.bmp *.dib".
                patterns.replace(';', ' ');
                nameFilters << ToQString(filter.description) + " (" + patterns + ")";
            }
            if (!nameFilters.isEmpty()) {
                dialog.setOption(QFileDialog::HideNameFilterDetails);
                dialog.setNameFilters(nameFilters);
                // The index counts from zero and is clamped: 5 with three filters selects the
                // last, index 2. The clamp needs at least one filter, else its upper bound would
                // be below its lower one.
                dialog.selectNameFilter(nameFilters.value(std::clamp(request.initialFilter, 0, static_cast<int>(nameFilters.size()) - 1)));
            }
            if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQString(request.defaultExtension));
            dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & OFN_OVERWRITEPROMPT) == 0);
            // A pattern as the initial name ("*.bmp") chooses which files are listed, as a filter does.
            const bool initialIsPattern = request.initialFileName.find_first_of("*?") != std::string::npos;
            if (initialIsPattern && nameFilters.isEmpty()) dialog.setNameFilter(ToQString(request.initialFileName));
            if (!request.initialFileName.empty() && !initialIsPattern) dialog.selectFile(ToQString(request.initialFileName));
        }
        dialog.setWindowModality(Qt::ApplicationModal);
        // exec runs a nested event loop. A DialogWindow destroyed meanwhile sees the open scope
        // and defers the deletion of its widget.
        qt_window::EventScope scope;
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return std::nullopt;
        return QDir::cleanPath(chosen.first()).toStdString();
    }
};

}  // namespace

FileDialogPresenter& WindowSystemFileDialogPresenter() {
    // Made on the first call and kept until the program ends; callers get a reference and must not
    // delete it.
    static QtFileDialogPresenter presenter;
    return presenter;
}
