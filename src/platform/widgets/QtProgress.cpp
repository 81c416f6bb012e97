#include "QtProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace {

constexpr int Steps = 1000;

} // namespace

QtProgress::~QtProgress()
{
    delete dialog;
}

void QtProgress::start(const QString& label)
{
    open(label, QString());
}

void QtProgress::startCancellable(const QString& label)
{
    open(label, QStringLiteral("Abbrechen"));
}

bool QtProgress::cancelled()
{
    return dialog && dialog->wasCanceled();
}

void QtProgress::open(const QString& label, const QString& cancelText)
{
    if (depth++ == 0) {
        delete dialog;
        dialog = new QProgressDialog(label, cancelText, 0, Steps, QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("progressDialog"));
        dialog->setWindowTitle(QStringLiteral("ZLA-Manager"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(500);
        dialog->setAutoClose(false);
        dialog->setValue(0);
    } else if (dialog) {
        dialog->setLabelText(label);
    }
}

void QtProgress::advance(double fraction)
{
    if (dialog) {
        dialog->setValue(qBound(0, int(fraction * Steps), Steps - 1));
    }
}

void QtProgress::finish()
{
    if (depth > 0 && --depth == 0) {
        delete dialog;
    }
}
