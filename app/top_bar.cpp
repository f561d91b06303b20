#include "app/top_bar.h"

#include "cards/describe_card.h"
#include "common/commands.h"
#include "common/strings.h"
#include "link/port.h"
#include "link/ui/posted_command.h"
#include "res/ui/dialog_builder.h"

#include <QLabel>
#include <QVBoxLayout>

CDlgTop::CDlgTop(const CPort& port, QWidget* parent) : QWidget(parent), m_port(port) {
    BuildDialog(this, 104);
    m_status = DialogItem<QLabel>(this, 1004);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(kBackground));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    m_status->setPalette(pal);
    m_status->setAutoFillBackground(true);
    m_status->setFont(UiFont(u"Verdana", 18));
    // The status line always covers the whole strip, so its text stays centred.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status);
    m_status->setText(QString::fromUtf16(StringText(102)));
}

bool CDlgTop::event(QEvent* e) {
    if (e->type() == CommandEvent::Type()) {
        OnCommand(static_cast<CommandEvent*>(e)->Id());
        return true;
    }
    return QWidget::event(e);
}

void CDlgTop::OnCommand(int id) {
    if (id == ID_ADAPTER_SEARCH) {
        m_status->setText(QString::fromUtf16(StringText(102)));
    } else if (id == ID_CARD_CHANGED) {
        const CardRecord card = m_port.LastCard();
        char16_t text[kDescriptionSize] = {};
        DescribeCard(card, text);
        m_status->setText(QString::fromUtf16(text));
    }
}
