#pragma once
// The top bar: large white text on dark red over the whole strip, telling that the adapter
// is not connected (on creation and when a search begins) or what card lies on it.
#include <QFont>
#include <QWidget>

class CPort;
class QLabel;

class CDlgTop : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF800000; // RGB(128, 0, 0)

    CDlgTop(const CPort& port, QWidget* parent);
    // 40001: not connected; 40009: the description of the link's last card.
    void OnCommand(int id);
    QLabel* Status() const { return m_status; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetStatus(const QString& text);
    void FitFont();

    const CPort& m_port;
    QLabel* m_status = nullptr;
    QFont m_font; // Verdana 18 points, the size whenever the text fits
};
