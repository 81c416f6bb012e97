#include "ClassEditGraphic.h"

#include "core/ClassSysEdit.h"
#include "core/PublishedVersion.h"
#include "errors/Reporting.h"
#include "platform/AnsiText.h"
#include "platform/Dialogue.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot);
}

// The base name ends where the extension first occurs: "a.jpg.jpg" is the graphic "a".
QString baseNameOf(const QString& fileName)
{
    const QString extension = extensionOf(fileName);
    return extension.isEmpty() ? fileName : fileName.left(fileName.indexOf(extension));
}

const QString NoSystemError = u"Der Vorgang wurde erfolgreich beendet."_s;

} // namespace

KzEditGrafphic::KzEditGrafphic()
{
    SetMainCategory(int(MainCategory::TractionUnits));
}

void KzEditGrafphic::SetMainCategory(int code)
{
    try {
        switch (MainCategory(code)) {
        case MainCategory::TractionUnits:
            mainCategoryPath = KzSysEdit::required().getWorkingPathOfTractionUnits();
            break;
        case MainCategory::Waggons:
            mainCategoryPath = KzSysEdit::required().getWorkingPathOfWaggons();
            break;
        case MainCategory::AdvertisingGraphic:
            mainCategoryPath = KzSysEdit::required().getWorkingPathOfAdvertisingGraphic();
            break;
        case MainCategory::Undefined:
        default:
            mainCategoryPath.clear();
            mainCategory = MainCategory::Undefined;
            throw Zla::Exception(u"Kategorie ist nicht definiert"_s);
        }
        mainCategory = MainCategory(code);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
}

int KzEditGrafphic::InitCategoryList(QStringList& categories)
{
    categories.clear();
    try {
        if (!FileSystem::folderExists(mainCategoryPath)) {
            throw Zla::Exception(u"Das System kann den angegebenen Pfad nicht finden [%1]"_s.arg(mainCategoryPath));
        }
        categories = FileSystem::listFolders(mainCategoryPath);
        return int(categories.size());
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return -1;
}

// A category is one folder directly below its main category, and the library is read on Windows: names that
// would climb out of the folder, or that Windows cannot store as they are, are no category names.
QString KzEditGrafphic::categoryFolder(const QString& name) const
{
    const QString folder = mainCategoryPath + name;
    const QString fault = name.isEmpty() ? u"Kein Name"_s : FileSystem::nameFault(name);
    if (!fault.isEmpty() || mainCategoryPath.isEmpty()) {
        throw Zla::Exception(u"Verzeichnis konnte nicht angelegt werden [%1] %2"_s.arg(folder, fault));
    }
    return folder;
}

void KzEditGrafphic::requireEditable()
{
    KzSysEdit::required().requireEditable();
}

// Without a category the graphics would land loose in the main-category folder, where no category lists them.
void KzEditGrafphic::requireCategory() const
{
    if (category.isEmpty()) {
        throw Zla::Exception(u"Keine Kategorie ausgewählt [%1]"_s.arg(mainCategoryPath));
    }
}

bool KzEditGrafphic::AddCategory(const QString& name)
{
    try {
        requireEditable();
        // Never the main-category folder itself.
        if (name.isEmpty()) {
            throw Zla::Exception(u"Der Name der Kategorie ist leer"_s);
        }
        // Windows takes two names that differ in case only for one folder: both would end up in it.
        if (FileSystem::folderExists(mainCategoryPath)) {
            for (const QString& existing : FileSystem::listFolders(mainCategoryPath)) {
                if (existing != name && existing.compare(name, Qt::CaseInsensitive) == 0) {
                    throw Zla::Exception(
                        u"Es gibt schon die Kategorie „%1“; Namen, die sich nur in Groß- und "
                        "Kleinschreibung unterscheiden, sind unter Windows derselbe Ordner"_s.arg(existing));
                }
            }
        }
        const QString folder = categoryFolder(name);
        return createSubDir(folder, true) && writeValidationFile(folder);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzEditGrafphic::DeleteCategory(const QString& name)
{
    try {
        requireEditable();
        // Never the main-category folder itself.
        if (name.isEmpty()) {
            throw Zla::Exception(u"Es ist keine Kategorie ausgewählt"_s);
        }
        const QString folder = categoryFolder(name);
        if (!FileSystem::folderExists(folder)) {
            throw Zla::Exception(u"Das System kann den angegebenen Pfad nicht finden [%1]"_s.arg(folder));
        }
        if (!FileSystem::listFiles(folder, u"*.EPS"_s).isEmpty()) {
            Dialogue::instance().warn(
                u"Eine Kategorie kann nur gelöscht werden wenn ihr keine Grafiken zugeordnet sind"_s);
            return false;
        }
        return removeSubDir(folder, true);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzEditGrafphic::createSubDir(const QString& folder, bool checkParent)
{
    try {
        if (checkParent) {
            QString path = folder;
            while (path.endsWith(u'/') || path.endsWith(u'\\')) {
                path.chop(1);
            }
            const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
            if (cut <= 0 || !FileSystem::folderExists(path.left(cut))) {
                throw Zla::Exception(u"Verzeichnis konnte nicht angelegt werden [%1]"_s.arg(folder));
            }
        }
        if (!FileSystem::forceFolders(folder)) {
            throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(folder));
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzEditGrafphic::writeValidationFile(const QString& folder)
{
    try {
        const QString line = u"Created: "_s + Environment::now().toString(u"dd.MM.yyyy hh:mm:ss"_s);
        AnsiText::writeLines(FileSystem::withSeparator(folder) + u"validation.bin"_s, {line});
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzEditGrafphic::removeSubDir(const QString& folder, bool recursive)
{
    try {
        const bool removed = recursive ? FileSystem::removeTree(folder) : QDir().rmdir(folder);
        if (!removed) {
            throw Zla::Exception(u"Verzeichnis konnte nicht gelöscht werden [%1]"_s.arg(folder));
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzEditGrafphic::AddGraphic(const QStringList& pictures)
{
    if (pictures.isEmpty()) {
        return false; // nothing chosen
    }
    try {
        requireEditable();
        requireCategory();
        bool failed = true;
        // A missing EPS file is told where it is found; the closing message would name the picture instead, as if
        // that were missing.
        bool failureTold = false;
        bool addAll = false;
        QString lastSystemError = NoSystemError;
        Dialogue& dialogue = Dialogue::instance();
        if (pictures.size() > 1) {
            if (mainCategory == MainCategory::AdvertisingGraphic) {
                dialogue.warn(u"Es kann nur eine Grafiken hinzugefügt werden."_s);
                return false;
            }
            addAll = dialogue.ask(u"Es sind mehrere Grafiken markiert. \r\n Alle hinzufügen?"_s);
        }
        for (const QString& picture : pictures) {
            const QFileInfo info(picture);
            const QString dir = FileSystem::withSeparator(info.path());
            const QString fileName = info.fileName();
            const QString extension = extensionOf(fileName);
            const QString base = baseNameOf(fileName);
            // The EPS file may be stored as "lok.eps"; it is still the graphic's EPS file.
            const QString eps = FileSystem::resolveCase(dir + base + u".EPS"_s);
            if (!FileSystem::fileExists(eps)) {
                lastSystemError = FileSystem::systemErrorText(ENOENT, QString());
                dialogue.warn(
                    u"Die EPS-Grafik [%1.EPS] ist nicht vorhanden.\r\nDie Grafik wird nicht hinzugefügt."_s.arg(base));
                failed = true;
                failureTold = true;
                continue;
            }
            const QString target
                = mainCategory == MainCategory::AdvertisingGraphic ? LibraryLayout::advertisingGraphic() : base;
            // A name the archive could not hold would fail every later save.
            if (const QString fault = FileSystem::nameFault(target + extension); !fault.isEmpty()) {
                lastSystemError = fault;
                dialogue.warn(
                    u"Die Grafik [%1] kann unter diesem Namen nicht hinzugefügt werden: %2"_s.arg(fileName, fault));
                continue;
            }
            if (!addAll && !dialogue.ask(u"Die Grafik [%1] hinzufügen?"_s.arg(base))) {
                continue;
            }
            const QString targetEps = FileSystem::resolveCase(getCategoryPath() + target + u".EPS"_s);
            if (!FileSystem::copyFile(eps, targetEps, &lastSystemError)) {
                continue;
            }
            const QString targetPicture = FileSystem::resolveCase(getCategoryPath() + target + extension);
            if (FileSystem::copyFile(picture, targetPicture, &lastSystemError)) {
                failed = false;
                failureTold = false;
            } else {
                FileSystem::removeFile(targetEps); // no EPS without its preview
            }
        }
        if (failed && !failureTold) {
            dialogue.warn(
                u"Die Grafik [%1] konnte nicht hinzugefügt werden.\r\n"_s.arg(pictures.value(pictures.size() - 1))
                + lastSystemError);
        }
        if (failed) {
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

bool KzEditGrafphic::DeleteGraphic(const QList<PictureEntry>& entries)
{
    try {
        requireEditable();
        requireCategory();
        bool allRemoved = true;
        Dialogue& dialogue = Dialogue::instance();
        const bool deleteAll
            = entries.size() >= 2 && dialogue.ask(u"Es sind mehrere Grafiken markiert. \r\n Alle löschen?"_s);
        for (const PictureEntry& entry : entries) {
            if (!entry.Selected) {
                continue;
            }
            if (!deleteAll && !dialogue.ask(u"Die Grafik [%1] löschen?"_s.arg(entry.FileName))) {
                continue;
            }
            if (!FileSystem::removeFile(getCategoryPath() + entry.FileName)) {
                continue;
            }
            const QString base = baseNameOf(entry.FileName);
            if (!FileSystem::removeFile(FileSystem::resolveCase(getCategoryPath() + base + u".EPS"_s))) {
                allRemoved = false;
                dialogue.warn(u"Die Grafik [%1.EPS] konnte nicht entfernt werden"_s.arg(base));
            }
        }
        return allRemoved;
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QString KzEditGrafphic::getCategoryPath() const
{
    return FileSystem::withSeparator(FileSystem::withSeparator(mainCategoryPath) + category);
}

void KzEditGrafphic::SetCategory(const QString& name)
{
    category = name.trimmed();
}

KzLibraryCertificate* KzEditGrafphic::GetLibraryCertificate()
{
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    return sysEdit ? sysEdit->getLibraryCertificate() : nullptr;
}

bool KzEditGrafphic::PublishLibrary()
{
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    return sysEdit && sysEdit->PublishLibrary();
}

bool KzEditGrafphic::IsReadOnly() const
{
    const KzSysEdit* sysEdit = KzSysEdit::getInstance();
    return sysEdit && sysEdit->isReadOnly();
}

bool KzEditGrafphic::IsPublished() const
{
    const KzSysEdit* sysEdit = KzSysEdit::getInstance();
    return sysEdit && sysEdit->isPublished();
}

QString KzEditGrafphic::GetInitialFileDialogPath()
{
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    return sysEdit ? sysEdit->GetInitialFileDialogPath() : QString();
}

std::optional<LibraryChanges> KzEditGrafphic::GetChangesSinceLastPublication()
{
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    if (!sysEdit) {
        return std::nullopt;
    }
    return PublishedVersion::sinceLastPublication(sysEdit->getBasicPath(), sysEdit->getLibraryBackupFolder());
}

QString KzEditGrafphic::DescribeApprovalFolder()
{
    const Reporting::Watch watch;
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    return PublishedVersion::approvalFolderNow(sysEdit ? sysEdit->GetApprovalPath() : QString(), watch.failure());
}
