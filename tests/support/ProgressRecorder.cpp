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

void ProgressRecorder::record(const QString& call)
{
    calls.append(call);
    fromOtherThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
}
