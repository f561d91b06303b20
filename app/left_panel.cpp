#include "app/left_panel.h"

#include "res/ui/dialog_builder.h"

#include <QLabel>
#include <algorithm>

namespace {
// The line that gathers the notices about the station's data.
const QString kNoticeKey = QStringLiteral("notice");
} // namespace

CLeftPanelDlg::CLeftPanelDlg(QWidget* parent) : QWidget(parent) {
    BuildDialog(this, 230);
    m_heading = findChild<QLabel*>();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

void CLeftPanelDlg::resizeEvent(QResizeEvent* e) {
    // The column is as wide as the logo: the heading stays centred over whatever width.
    QRect r = m_heading->geometry();
    r.moveLeft(std::max(0, (width() - r.width()) / 2));
    m_heading->setGeometry(r);
    PlaceBody();
    QWidget::resizeEvent(e);
}

void CLeftPanelDlg::SetBody(QWidget* body) {
    m_body = body;
    body->setParent(this);
    PlaceBody();
    body->show();
}

void CLeftPanelDlg::ShowNotice(const QString& text) {
    const QString before = Note(kNoticeKey);
    SetNote(kNoticeKey, before.isEmpty() ? text : before + '\n' + text);
    if (QLabel* notice = Notice())
        notice->setToolTip(notice->text());
}

QLabel* CLeftPanelDlg::Notice() const {
    for (const auto& [name, label] : m_notes)
        if (name == kNoticeKey)
            return label;
    return nullptr;
}

void CLeftPanelDlg::SetNote(const QString& key, const QString& text) {
    auto it = std::find_if(m_notes.begin(), m_notes.end(),
                           [&](const auto& note) { return note.first == key; });
    if (text.isEmpty()) {
        if (it != m_notes.end()) {
            delete it->second;
            m_notes.erase(it);
        }
    } else if (it != m_notes.end()) {
        it->second->setText(text);
    } else {
        auto* label = new QLabel(text, this);
        label->setObjectName(key);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText); // reasons come from files and the library
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor(160, 0, 0));
        label->setPalette(pal);
        label->show();
        m_notes.emplace_back(key, label);
    }
    PlaceBody();
}

QString CLeftPanelDlg::Note(const QString& key) const {
    for (const auto& [name, label] : m_notes)
        if (name == key)
            return label->text();
    return {};
}

void CLeftPanelDlg::PlaceBody() {
    constexpr int kMargin = 8;
    int top = m_heading->geometry().bottom() + kMargin;
    const int width = std::max(0, this->width() - 2 * kMargin);
    for (const auto& [key, label] : m_notes) {
        const int height = label->heightForWidth(width);
        label->setGeometry(kMargin, top, width, height);
        top += height + kMargin / 2;
    }
    if (!m_body)
        return;
    m_body->setGeometry(kMargin, top, width, std::max(0, height() - top - kMargin));
}
