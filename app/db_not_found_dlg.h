#pragma once
// Tells where the locker database was expected and offers to open that folder. The station
// cannot work without the database: the dialog always ends with 2 and the program closes.
#include <QDialog>
#include <QString>

class QLabel;

// The folder part of `path` (cut at its last separator), or empty when it has none.
QString FolderOfPath(const QString& path);

class CDatabaseNotFoundDlg : public QDialog {
    Q_OBJECT
public:
    CDatabaseNotFoundDlg(const QString& path, QWidget* owner);
    // "Открыть папку": opens the folder of the path when it is an existing folder; a file
    // there is never opened or launched. The dialog stays open. True when asked to open.
    bool OnOpenFolder();
    QLabel* PathLabel() const { return m_path; }

protected:
    void reject() override { done(2); }

private:
    QString m_szPath;
    QLabel* m_path = nullptr;
};
