// The window system's file dialog, behind the framework's file-dialog seam.
#include "platform/framework/cfiledialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTreeView>

#include <algorithm>

#include "platform/qt/qt_window.h"
#include "platform/qt/window_system.h"

namespace {

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The picture files the program opens and saves, by name ending: what the Type column shows for them.
constexpr const char* kPictureSuffixes[] = {"bmp", "jpg", "png", "webp", "gif", "tif", "heic", "heif", "avif"};

// What the detail view's Size, Type and Date Modified columns may show, for their widths: Qt's own
// widths cut such texts short.
QStringList SampleTexts(int column) {
    const QLocale locale = QLocale::system();
    switch (column) {
        case 1: return {locale.formattedDataSize(1023), locale.formattedDataSize(1023 * 1024 - 1), locale.formattedDataSize(999 * 1024 * 1024)};
        case 2: {
            QStringList types{QCoreApplication::translate("QFileSystemModel", "Folder")};
            const QMimeDatabase mimeTypes;
            for (const char* suffix : kPictureSuffixes)
                types << mimeTypes.mimeTypeForFile(QStringLiteral("picture.") + suffix, QMimeDatabase::MatchExtension).comment();
            return types;
        }
        case 3: {
            // A two-digit day and hour late in the year: about the widest a date is written.
            QStringList dates;
            for (int month : {5, 9, 12})
                dates << locale.toString(QDateTime(QDate(2024, month, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
            return dates;
        }
        default: return {};
    }
}

// Widens the dialog when it is shown (its list has its width only then) by what its columns need
// beyond the list, within the screen's available area, and keeps it over its owner.
class WidenForColumns : public QObject {
public:
    WidenForColumns(QFileDialog& dialog, QTreeView& view, int columns, QWidget* owner)
        : QObject(&dialog), m_dialog(dialog), m_view(view), m_columns(columns), m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_dialog || event->type() != QEvent::Show) return false;
        const int listWidth = m_columns + 2 * m_view.frameWidth() + m_view.verticalScrollBar()->sizeHint().width();
        QSize wanted(m_dialog.width() + std::max(listWidth - m_view.width(), 0), std::max(m_dialog.height(), m_dialog.width() * 2 / 3));
        QScreen* screen = m_owner && m_owner->screen() ? m_owner->screen() : m_dialog.screen();
        const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), wanted);
        // The window manager's frame is not known before the dialog is on the screen: the owner's
        // stands for it.
        const QSize frame = m_owner ? m_owner->frameGeometry().size() - m_owner->size() : QSize();
        wanted = wanted.boundedTo(available.size() - frame);
        m_dialog.resize(wanted);
        QRect placed(QPoint(0, 0), wanted + frame);
        placed.moveCenter(m_owner ? m_owner->frameGeometry().center() : available.center());
        placed.moveLeft(std::clamp(placed.left(), available.left(), std::max(available.right() + 1 - placed.width(), available.left())));
        placed.moveTop(std::clamp(placed.top(), available.top(), std::max(available.bottom() + 1 - placed.height(), available.top())));
        m_dialog.move(placed.topLeft());
        m_dialog.removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    QFileDialog& m_dialog;
    QTreeView& m_view;
    int m_columns;
    QPointer<QWidget> m_owner;
};

// Opens large enough that the list's name, size, type and date columns show whole, as far as the
// screen's available area lets it.
void SizeForTheDetailColumns(QFileDialog& dialog, QWidget* owner) {
    dialog.setViewMode(QFileDialog::Detail);
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr || view->model() == nullptr) return;
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    // The item's text margins, with room to spare for the header's sort arrow.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + metrics.height();
    int columns = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        int width = header->sectionSize(column);
        QStringList texts = SampleTexts(column);
        texts << view->model()->headerData(column, Qt::Horizontal).toString();
        for (const QString& text : texts) width = std::max(width, metrics.horizontalAdvance(text) + margin);
        header->resizeSection(column, width);
        columns += width;
    }
    dialog.installEventFilter(new WidenForColumns(dialog, *view, columns, owner));
}

// The window system's file dialog.
class QtFileDialogPresenter : public FileDialogPresenter {
public:
    std::optional<std::string> Show(const FileDialogRequest& request) override {
        if (!HasWindowSystem()) return std::nullopt;
        qt_window::QtWindow* owner = request.owner ? qt_window::QtWindowOf(request.owner->m_hWnd) : nullptr;
        const QString directory = request.initialDirectory.empty() ? QDir::currentPath() : ToQString(request.initialDirectory);
        QWidget* ownerWindow = owner ? owner->Widget()->window() : nullptr;
        QFileDialog dialog(ownerWindow, ToQString(request.title), directory);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (request.pickFolder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setAcceptMode(request.openDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
            dialog.setFileMode(request.openDialog && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                                          : QFileDialog::AnyFile);
            QStringList nameFilters;
            for (const FileDialogFilter& filter : request.filters) {
                // Qt reads the patterns from the last parentheses and, with the details hidden, shows the
                // description as it was given.
                QString patterns = ToQString(filter.patterns);
                patterns.replace(';', ' ');
                nameFilters << ToQString(filter.description) + " (" + patterns + ")";
            }
            if (!nameFilters.isEmpty()) {
                dialog.setOption(QFileDialog::HideNameFilterDetails);
                dialog.setNameFilters(nameFilters);
                dialog.selectNameFilter(nameFilters.value(std::clamp(request.initialFilter, 0, static_cast<int>(nameFilters.size()) - 1)));
            }
            if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQString(request.defaultExtension));
            dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & OFN_OVERWRITEPROMPT) == 0);
            // A pattern as the initial name ("*.bmp") chooses which files are listed, as a filter does.
            const bool initialIsPattern = request.initialFileName.find_first_of("*?") != std::string::npos;
            if (initialIsPattern && nameFilters.isEmpty()) dialog.setNameFilter(ToQString(request.initialFileName));
            if (!request.initialFileName.empty() && !initialIsPattern) dialog.selectFile(ToQString(request.initialFileName));
        }
        SizeForTheDetailColumns(dialog, ownerWindow);
        dialog.setWindowModality(Qt::ApplicationModal);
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
