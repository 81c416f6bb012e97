#include "QtProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace {

constexpr int Steps = 1000;

} // namespace

QtProgress::~QtProgress()
{
    delete m_dialog;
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
    return m_dialog && m_dialog->wasCanceled();
}

void QtProgress::open(const QString& label, const QString& cancelText)
{
    if (m_depth++ == 0) {
        delete m_dialog;
        m_dialog = new QProgressDialog(label, cancelText, 0, Steps, QApplication::activeWindow());
        m_dialog->setObjectName(QStringLiteral("progressDialog"));
        m_dialog->setWindowTitle(QStringLiteral("ZLA-Manager"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(500);
        m_dialog->setAutoClose(false);
        m_dialog->setValue(0);
    } else if (m_dialog) {
        m_dialog->setLabelText(label);
    }
}

void QtProgress::advance(double fraction)
{
    if (m_dialog) {
        m_dialog->setValue(qBound(0, int(fraction * Steps), Steps - 1));
    }
}

void QtProgress::finish()
{
    if (m_depth > 0 && --m_depth == 0) {
        delete m_dialog;
    }
}
