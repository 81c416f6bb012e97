#pragma once

#include "platform/Progress.h"

#include <QPointer>

class QProgressDialog;

// A progress dialog that appears only when the work lasts longer than half a second. Nested work (a save
// inside a publication) shares the dialog of the outermost.
class QtProgress final : public Progress
{
public:
    ~QtProgress() override;

    void start(const QString& label) override;
    void advance(double fraction) override;
    void finish() override;
    void startCancellable(const QString& label) override;
    bool cancelled() override;

private:
    void open(const QString& label, const QString& cancelText);

    QPointer<QProgressDialog> dialog;
    int depth = 0;
};
