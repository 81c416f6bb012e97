#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QUrl;

namespace Ui {
class TFormInfo;
}

// The strings of the program's version information that the about box shows.
struct ProgramVersion
{
    QString productName;
    QString fileVersion;
    QString legalCopyright;

    // The version information the program was built with.
    static ProgramVersion current();
};

// The about box: a borderless picture with the program's name and version, the maker's address and a mail
// link whose subject carries the version. Created once and shown with exec() as often as asked.
class TFormInfo : public QDialog
{
    Q_OBJECT

public:
    using VersionSource = std::function<ProgramVersion()>;

    explicit TFormInfo(QWidget* parent = nullptr);
    ~TFormInfo() override;

    // Where each showing reads the version information; ProgramVersion::current unless a test says otherwise.
    void setVersionSource(VersionSource source);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void OKButtonClick();
    void labelMailAdressClick();
    void labelWebLinkClick();
    QString versionText() const;
    static void openLink(const QUrl& url);

    std::unique_ptr<Ui::TFormInfo> ui;
    VersionSource versionSource;
    // The four parts of the file version at the last showing, -1 for a missing one; the mail link sends them.
    int versionMajor = -1;
    int versionMinor = -1;
    int versionRelease = -1;
    int versionBuild = -1;
};
