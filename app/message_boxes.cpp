#include "app/message_boxes.h"

#include "common/strings.h"

#include "res/ui/dialog_frame.h"

#include <QMessageBox>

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
