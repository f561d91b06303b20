#pragma once
// The find field over the map: a locker number or caption and Enter switch to its sheet,
// scroll it into view and mark it for a few seconds. A locker that does not exist is said
// so in the field itself.
#include <QLineEdit>

class CLockerDb;
class QTabWidget;

class CLockerFind : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kMarkMs = 4000;

    CLockerFind(const CLockerDb& db, QTabWidget* tabs, QWidget* parent);
    // Ctrl+F: the field takes the keyboard with its text selected.
    void Open();
    // Looks up `text` and shows the locker; false (and the field says so) when none matches.
    bool Find(const QString& text);
    bool ShowsNotFound() const { return m_notFound; }

private:
    void SetNotFound(bool on);
    const CLockerDb& m_db;
    QTabWidget* m_tabs;
    bool m_notFound = false;
};
