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
    // there is never opened or launched. The dialog stays open. True when asked to open;
    // when nothing on the system could open it, the dialog says the folder's path.
    bool OnOpenFolder();
    QLabel* PathLabel() const { return m_path; }
    // The line that says the folder could not be opened; null until then.
    QLabel* FolderNote() const { return m_note; }

protected:
    void reject() override { done(2); }

private:
    void ShowFolderNote(const QString& text);

    QString m_szPath;
    QLabel* m_path = nullptr;
    QLabel* m_note = nullptr;
};
