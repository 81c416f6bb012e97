#pragma once

#include "core/LibraryChanges.h"

#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QTemporaryDir>
#include <memory>

class QLabel;
struct Preview;

namespace Ui {
class TFormShowChanges;
}

// The modal window "Änderungen seit der letzten Freigabe": what the library being edited changed since the newest
// published version, with the published and the new preview of the graphic chosen in the list, and the list as a
// text file for the release mail. Before publishing it asks for consent: it closes accepted only when the user
// confirmed the publication. It shows what changed between two kept versions the same way, both read from their
// archives.
class TFormShowChanges : public QDialog
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFormShowChanges";
    enum class Purpose { Show, ConfirmPublication };

    TFormShowChanges(LibraryChanges changes, Purpose purpose, QWidget* parent = nullptr);
    ~TFormShowChanges() override;

    // The name the text file is proposed under.
    QString exportFileName() const;
    // Writes the list into the file, replacing it safely. False after a failure, which is reported.
    bool ExportText(const QString& file);

private:
    void fillTree();
    void treeChangesCurrentItemChanged();
    // A preview as a label shows it: the picture, or why there is none.
    struct Shown
    {
        QPixmap picture;
        QString failure;
    };

    void showPreview(QLabel* label, int graphic, bool published);
    static Shown shownOf(const Preview& preview);
    // A preview read from an archive: the published side's, or either side of two kept versions.
    Shown archivedPreview(int graphic, bool published);
    void buttonExportClick();
    void buttonPublishClick();

    std::unique_ptr<Ui::TFormShowChanges> ui;
    const LibraryChanges changes;
    // Previews from archives, read once each and only when asked for.
    QHash<int, Shown> publishedPreviews;
    QHash<int, Shown> currentPreviews;
    QTemporaryDir scratch;
};
