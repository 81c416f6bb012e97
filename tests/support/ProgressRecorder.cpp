#include "ProgressRecorder.h"

#include <QCoreApplication>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

ProgressRecorder::ProgressRecorder()
{
    Progress::install(this);
}

ProgressRecorder::~ProgressRecorder()
{
    Progress::install(nullptr);
}

void ProgressRecorder::start(const QString& label)
{
    record(u"start "_s + label);
}

void ProgressRecorder::advance(double fraction)
{
    fractions.append(fraction);
    record(u"advance"_s);
}

void ProgressRecorder::finish()
{
    record(u"finish"_s);
}

void ProgressRecorder::startCancellable(const QString& label)
{
    record(u"start cancellable "_s + label);
}

bool ProgressRecorder::cancelled()
{
    return cancelAfter >= 0 && fractions.size() >= cancelAfter;
}

void ProgressRecorder::record(const QString& call)
{
    calls.append(call);
    fromOtherThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
}
