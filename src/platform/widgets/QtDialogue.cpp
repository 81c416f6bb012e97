#include "QtDialogue.h"

#include "VersionInfo.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace {

QWidget* parentWindow()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

QMessageBox::ButtonRole roleOf(Dialogue::Button button)
{
    switch (button) {
    case Dialogue::Button::Yes:
        return QMessageBox::YesRole;
    case Dialogue::Button::No:
        return QMessageBox::NoRole;
    case Dialogue::Button::Ok:
        return QMessageBox::AcceptRole;
    case Dialogue::Button::Cancel:
        return QMessageBox::RejectRole;
    }
    return QMessageBox::AcceptRole;
}

} // namespace

QString QtDialogue::buttonText(Button button)
{
    switch (button) {
    case Button::Yes:
        return u"Ja"_s;
    case Button::No:
        return u"Nein"_s;
    case Button::Ok:
        return u"OK"_s;
    case Button::Cancel:
        return u"Abbrechen"_s;
    }
    return {};
}

Dialogue::Button QtDialogue::message(Kind kind, const QString& text, const QList<Button>& buttons, Button escape)
{
    QMessageBox box(parentWindow());
    box.setObjectName(u"dialogueMessage"_s);
    switch (kind) {
    case Kind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(u"Warnung"_s);
        break;
    case Kind::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(u"Information"_s);
        break;
    case Kind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QString::fromUtf8(VersionInfo::ProductName));
        break;
    }
    box.setText(text);
    QHash<QAbstractButton*, Button> answers;
    for (Button button : buttons) {
        QPushButton* added = box.addButton(buttonText(button), roleOf(button));
        answers.insert(added, button);
        if (button == escape) {
            box.setEscapeButton(added);
        }
    }
    box.exec();
    // Escape and the frame's close button answer with the escape button.
    return answers.value(box.clickedButton(), escape);
}

namespace {

// The chooser's list writes sizes and dates as the system's locale would, which need not be German (on Linux it
// seldom is): here they are German, as the rest of the program.
class GermanFileColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        constexpr int SizeColumn = 1;
        constexpr int DateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != SizeColumn && index.column() != DateColumn)) {
            return QIdentityProxyModel::data(index, role);
        }
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale german(QLocale::German, QLocale::Germany);
        if (index.column() == DateColumn) {
            return german.toString(info.lastModified(), u"dd.MM.yyyy HH:mm"_s);
        }
        return info.isDir() ? QString() : german.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
    }
};

} // namespace

QStringList QtDialogue::chooseFiles(const FileRequest& request, bool several)
{
    QFileDialog dialog(parentWindow(), request.caption, request.folder, request.filters.join(u";;"_s));
    dialog.setObjectName(u"dialogueFiles"_s);
    // The toolkit's own chooser, so that it speaks German everywhere and can show the picture chosen.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLocale(QLocale(QLocale::German, QLocale::Germany));
    dialog.setProxyModel(new GermanFileColumns(&dialog));
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName); // proposed in the folder
    }
    addPreview(dialog);
    fitColumns(dialog);
    dialog.resize(1100, 640);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

// Size, type and date as wide as their contents, in German figures and words wider than the toolkit's defaults;
// the name takes the rest.
void QtDialogue::fitColumns(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(u"treeView"_s);
    if (!list) {
        return;
    }
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

// A pane beside the list that shows the picture under the cursor, decoded at pane size.
void QtDialogue::addPreview(QFileDialog& dialog)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) {
        return;
    }
    auto* preview = new QLabel(&dialog);
    preview->setObjectName(u"dialoguePreview"_s);
    preview->setFixedSize(280, 280);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    preview->setWordWrap(true);
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // Pictures that would need more than a bounded amount of memory are not previewed.
        if (!reader.canRead() || !size.isValid() || qint64(size.width()) * size.height() > 100'000'000) {
            preview->setPixmap(QPixmap());
            preview->setText(QFileInfo(path).isFile() ? u"Keine Vorschau"_s : QString());
            return;
        }
        reader.setScaledSize(size.scaled(preview->size() - QSize(8, 8), Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (image.isNull()) {
            preview->setText(u"Keine Vorschau"_s);
        } else {
            preview->setPixmap(QPixmap::fromImage(image));
        }
    });
}

QString QtDialogue::chooseFolder(const QString& caption, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parentWindow(), caption, folder);
}

std::optional<QString> QtDialogue::input(const QString& caption, const QString& prompt, const QString& value)
{
    QInputDialog dialog(parentWindow());
    dialog.setObjectName(u"dialogueInput"_s);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    dialog.setOkButtonText(buttonText(Button::Ok));
    dialog.setCancelButtonText(buttonText(Button::Cancel));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue();
}
