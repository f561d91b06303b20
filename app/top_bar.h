#pragma once
// The top bar: large white text on dark red over the whole strip, telling that the adapter
// is not connected (on creation and when a search begins) or what card lies on it.
#include <QFont>
#include <QWidget>

class CPort;
class QLabel;
class QPushButton;

class CDlgTop : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF800000; // RGB(128, 0, 0)

    CDlgTop(const CPort& port, QWidget* parent);
    // 40001: not connected; 40009: the description of the link's last card.
    void OnCommand(int id);
    QLabel* Status() const { return m_status; }
    // While the station works without its adapter: a button at the strip's right end that
    // opens the search again (as Alt+C does); the text makes room for it.
    void ShowSearchAgain(bool shown);
    QPushButton* SearchAgainButton() const { return m_searchAgain; }

signals:
    void SearchAgainClicked();

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetStatus(const QString& text);
    void FitFont();
    void PlaceSearchAgain();

    const CPort& m_port;
    QLabel* m_status = nullptr;
    QPushButton* m_searchAgain = nullptr;
    QFont m_font; // Verdana 18 points, the size whenever the text fits
};
