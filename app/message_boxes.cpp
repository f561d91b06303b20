#include "app/message_boxes.h"

#include "common/strings.h"

#include "res/ui/dialog_frame.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <vector>

namespace {
int Show(QMessageBox::Icon icon, QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    UseDialogFrame(&box);
    return box.exec();
}
} // namespace

int ShowErrorBox(QWidget* owner, const QString& text) {
    return Show(QMessageBox::Critical, owner, QString::fromUtf16(StringText(101)), text);
}

int ShowInfoBox(QWidget* owner, const QString& text) {
    return Show(QMessageBox::Information, owner, QString::fromUtf16(StringText(101)), text);
}

int StartupMessageBox(std::u16string_view text, std::u16string_view caption) {
    const QString title = caption.empty() ? QStringLiteral("Keyvane") : ToQString(caption);
    return Show(QMessageBox::Critical, nullptr, title, ToQString(text));
}

void OpenInfoBox(QWidget* owner, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf16(StringText(101)), text,
                                QMessageBox::Ok, owner);
    UseDialogFrame(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void EndModalDialogs() {
    // Each one's nested loop returns when its caller runs again: collected first, since ending
    // one may change the list.
    std::vector<QPointer<QDialog>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w);
            dialog && dialog->isVisible() && dialog->isModal())
            open.emplace_back(dialog);
    for (const QPointer<QDialog>& dialog : open)
        if (dialog)
            dialog->done(QDialog::Rejected);
}
