#include "res/ui/dialog_builder.h"

#include "res/ui/pictures.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace {

QString Text(const char16_t* text) {
    return text ? QString::fromUtf16(text) : QString();
}

// A one-line static whose text is wider than its template box grows to the right, as far as
// the dialog allows: the stand-in font is wider than the face the templates were laid out in.
void FitOneLine(QLabel* label, int maxRight) {
    const QFontMetrics fm(label->font());
    const int need = fm.horizontalAdvance(label->text()) + 2 * label->frameWidth() + 2;
    QRect r = label->geometry();
    if (need > r.width())
        r.setWidth(std::min(need, maxRight - r.left()));
    if (fm.height() > r.height())
        r.setHeight(fm.height());
    label->setGeometry(r);
}

// A wrapped static grows downwards when its text needs more lines than the box holds.
void FitWrapped(QLabel* label, int maxBottom) {
    QRect r = label->geometry();
    const int need = label->heightForWidth(r.width());
    if (need > r.height())
        r.setHeight(std::min(need, maxBottom - r.top()));
    label->setGeometry(r);
}

QWidget* MakeControl(QWidget* dialog, const DialogControl& c, const DialogUnits& u) {
    const QRect rect = u.Rect(c.x, c.y, c.cx, c.cy);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::PushButton: {
        // As the dialog manager does: the focused button takes the default role, so Enter
        // presses it; elsewhere Enter presses the template's default button.
        auto* b = new QPushButton(Text(c.text), dialog);
        b->setAutoDefault(true);
        b->setDefault((c.style & kStyleDefault) != 0);
        w = b;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(Text(c.text), dialog);
        if (c.style & kStyleCentre) {
            l->setAlignment(Qt::AlignCenter);
        } else {
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setWordWrap(true);
        }
        if (c.style & kStyleSunken) {
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setLineWidth(1);
            l->setMargin(2);
        }
        w = l;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(Text(c.text), dialog);
        break;
    case ControlKind::Picture: {
        // A picture static takes the size of its bitmap, as the template's box only places it.
        auto* l = new QLabel(dialog);
        const QPixmap pix = c.resource == kBitmapAbout ? AboutBitmap() : ProgramIconPixmap(32);
        l->setPixmap(pix);
        l->setGeometry(QRect(rect.topLeft(), pix.size()));
        w = l;
        break;
    }
    case ControlKind::Progress: {
        auto* p = new QProgressBar(dialog);
        p->setTextVisible(false);
        p->setRange(0, 100);
        p->setValue(0);
        w = p;
        break;
    }
    case ControlKind::ListView: {
        auto* t = new QTreeWidget(dialog);
        t->setRootIsDecorated(false);
        t->setUniformRowHeights(true);
        t->setItemsExpandable(false);
        t->setAllColumnsShowFocus(true);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->header()->setStretchLastSection(false);
        t->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        t->setColumnCount(0);
        w = t;
        break;
    }
    }
    if (c.id >= 0)
        w->setObjectName(QString::number(c.id));
    if (c.kind != ControlKind::Picture)
        w->setGeometry(rect);
    if (!(c.style & kStyleTabStop) && c.kind == ControlKind::PushButton)
        w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

} // namespace

void InstallUiFonts() {
    for (const char* face : {"Verdana", "MS Shell Dlg"})
        QFont::insertSubstitutions(QString::fromLatin1(face), {QStringLiteral("DejaVu Sans")});
    QApplication::setFont(UiFont(u"Verdana", 8));
}

QFont UiFont(const char16_t* face, int points) {
    QFont font(Text(face), points);
    if (!QFontInfo(font).exactMatch())
        font.setFamilies({Text(face), QStringLiteral("DejaVu Sans")});
    return font;
}

DialogUnits UnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const int alphabet = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits u;
    u.baseX = (alphabet / 26 + 1) / 2;
    u.baseY = fm.height();
    return u;
}

DialogUnits BuildDialog(QWidget* dialog, int templateId) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (!t)
        return {};
    const QFont font = UiFont(t->fontFace, t->fontPoints);
    dialog->setFont(font);
    const DialogUnits u = UnitsOf(font);
    const int right = u.X(t->cx);
    const int bottom = u.Y(t->cy);
    for (int i = 0; i < t->controlCount; ++i) {
        const DialogControl& c = t->controls[i];
        QWidget* w = MakeControl(dialog, c, u);
        if (auto* l = qobject_cast<QLabel*>(w); l && c.kind == ControlKind::Static) {
            if (c.cy <= 12) {
                l->setWordWrap(false);
                FitOneLine(l, right - u.X(7));
            } else if (l->wordWrap()) {
                FitWrapped(l, bottom - u.Y(4));
            }
        }
    }
    if (t->caption) {
        dialog->setWindowTitle(Text(t->caption));
        dialog->setFixedSize(right, bottom);
    } else {
        dialog->resize(right, bottom);
    }
    return u;
}
