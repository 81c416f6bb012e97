#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The other programs a test compares with or drives (zip, unzip, 7zz, bsdtar, the SMB share's script) are those of the
// machine the tests run on. A Windows test program under Wine runs the Linux ones: Wine starts a Linux program given by
// its full path, but hands back neither its output nor its exit code, and such a program knows nothing of drive
// letters.
namespace HostTools {

// True inside Wine, where the tools and the paths they see are Linux's.
bool underWine();

// A path as the tools see it: the Linux path of a Windows path under Wine, the path itself elsewhere.
QString toolPath(const QString& path);

// A path that a tool printed, as this program sees it.
QString fromToolPath(const QString& path);

// Runs the tool in the folder (the current one when empty) with LC_ALL=C.UTF-8 and absolute paths among the
// arguments translated; its exit code, or -1 with a warning when it is missing or did not end within two minutes.
int run(const QString& name, const QStringList& arguments, const QString& folder = QString(),
        QByteArray* output = nullptr);

} // namespace HostTools
