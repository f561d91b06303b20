#pragma once
// The white panel under the logo, headed "Адаптер KX-2207".
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

class QLabel;

class CLeftPanelDlg : public QWidget {
    Q_OBJECT
public:
    explicit CLeftPanelDlg(QWidget* parent);
    QLabel* Heading() const { return m_heading; }
    // What fills the free space under the heading (the desk's tools and the map's legend).
    void SetBody(QWidget* body);
    QWidget* Body() const { return m_body; }
    // A line of its own under the heading, over the body, for something the desk must know
    // (the locker file gone, say); `key` names the line, an empty `text` takes it away.
    void SetNote(const QString& key, const QString& text);
    QString Note(const QString& key) const;
    // A line of its own, in red, for what the operator must know about the station's data
    // (card keys that could not be read, writes recovered after a crash). Each call adds one
    // line to it.
    void ShowNotice(const QString& text);
    QLabel* Notice() const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceBody();
    QLabel* m_heading = nullptr;
    std::vector<std::pair<QString, QLabel*>> m_notes; // in the order they came
    QWidget* m_body = nullptr;
};
