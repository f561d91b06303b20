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
    // A line under the heading, in red, for what the operator must know about the station's
    // data (card keys that could not be read, writes recovered after a crash). Each call adds
    // one line.
    void ShowNotice(const QString& text);
    QLabel* Notice() const { return m_notice; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceBody();
    QLabel* m_heading = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_notice = nullptr;
};
