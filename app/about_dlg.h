#pragma once
// The About dialog: the picture, the product line and the program's version.
#include <QDialog>

class QLabel;

// "%i.%i.%i.%i" of the four parts of a file version.
QString FormatVersion(int major, int minor, int patch, int tweak);

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner);
    QLabel* VersionLabel() const { return m_version; }

protected:
    // Esc and the close box end the dialog with the cancel command's id, as "Закрыть" does
    // with its own.
    void reject() override { done(2); }

private:
    QLabel* m_version = nullptr;
};
