#pragma once
// The white panel under the logo, headed "Адаптер KX-2207".
#include <QWidget>

class QLabel;

class CLeftPanelDlg : public QWidget {
    Q_OBJECT
public:
    explicit CLeftPanelDlg(QWidget* parent);
    QLabel* Heading() const { return m_heading; }
    // What fills the free space under the heading (the desk's tools and the map's legend).
    void SetBody(QWidget* body);
    QWidget* Body() const { return m_body; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceBody();
    QLabel* m_heading = nullptr;
    QWidget* m_body = nullptr;
};
