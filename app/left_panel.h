#pragma once
// The white panel under the logo, headed "Адаптер KX-2207".
#include <QWidget>

class QLabel;

class CLeftPanelDlg : public QWidget {
    Q_OBJECT
public:
    explicit CLeftPanelDlg(QWidget* parent);
    QLabel* Heading() const { return m_heading; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* m_heading = nullptr;
};
