#pragma once

#include <QComboBox>

// A choice list in fixed room: the chosen line, where it does not fit, is shortened in the middle and shown whole
// as tooltip, and the open list is as wide as its longest line.
class ElidedComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The room the chosen line has, and whether it needs more.
    int textRoom() const;
    void updateToolTip();
};
