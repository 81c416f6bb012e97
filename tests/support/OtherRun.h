#pragma once

// Another run of the tool (test_runner), as a process of its own on a program folder; it ends with a real kill
// where it stops or holds. The test program names the runner's path as ZLA_RUNNER.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct OtherRun
{
    QProcess process;
    QByteArray said;

    OtherRun(const QString& programFolder, const QStringList& arguments)
    {
        process.start(QStringLiteral(ZLA_RUNNER), QStringList {programFolder} + arguments);
    }
    ~OtherRun() { kill(); }

    bool says(const QByteArray& word)
    {
        said += process.readAllStandardOutput();
        return said.contains(word);
    }
    // True when the run ended by itself and said it was done.
    bool finished(int timeout = 30000)
    {
        return process.waitForFinished(timeout) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0 && says("done");
    }
    void kill()
    {
        process.kill();
        process.waitForFinished();
    }
};
