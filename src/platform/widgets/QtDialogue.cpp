#include "QtDialogue.h"

#include "VersionInfo.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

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

Dialogue::Button QtDialogue::message(Kind kind, const QString& text, const QList<Button>& buttons)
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
        answers.insert(box.addButton(buttonText(button), roleOf(button)), button);
    }
    box.exec();
    // Closing the box by its frame answers as the safe button does: No, else the only one.
    return answers.value(box.clickedButton(), buttons.contains(Button::No) ? Button::No : buttons.value(0, Button::Ok));
}

QStringList QtDialogue::chooseFiles(const FileRequest& request, bool several)
{
    const QString filter = request.filters.join(u";;"_s);
    if (several) {
        return QFileDialog::getOpenFileNames(parentWindow(), request.caption, request.folder, filter);
    }
    // A file name after the folder is proposed in the chooser.
    const QString start = request.fileName.isEmpty() ? request.folder : QDir(request.folder).filePath(request.fileName);
    const QString file = QFileDialog::getOpenFileName(parentWindow(), request.caption, start, filter);
    return file.isEmpty() ? QStringList() : QStringList {file};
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
