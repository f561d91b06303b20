#include "res/dialog_templates.h"

namespace {

using K = ControlKind;

// The top bar: one status line; the panel resizes it to cover itself.
constexpr DialogControl kTop[] = {
    {1004, K::Static, 0, 0, 360, 23, kStyleCentre | kStyleSunken, u"Статус", 0},
};

// The adapter search.
constexpr DialogControl kScanning[] = {
    {1048, K::PushButton, 198, 73, 50, 14, kStyleDefault | kStyleTabStop, u"Повторить", 0},
    {2, K::PushButton, 258, 73, 50, 14, kStyleTabStop, u"Выход", 0},
    {1004, K::Static, 7, 7, 301, 23, kStyleCentre | kStyleSunken, u"Выполняется поиск адаптера", 0},
    {1015, K::Progress, 7, 40, 301, 14, kStyleBorder, nullptr, 0},
};

constexpr DialogControl kAbout[] = {
    {1, K::PushButton, 150, 74, 50, 14, kStyleDefault | kStyleTabStop, u"Закрыть", 0},
    {-1, K::GroupBox, 7, 7, 193, 60, kStyleNone, nullptr, 0},
    {-1, K::Picture, 14, 21, 32, 30, kStyleNone, nullptr, kBitmapAbout},
    {-1, K::Static, 58, 27, 74, 8, kStyleNone, u"Tessary", 0},
    {1017, K::Static, 58, 40, 89, 8, kStyleNone, u"Version: ", 0},
};

// The traffic monitor.
constexpr DialogControl kMonitor[] = {
    {1018, K::ListView, 7, 7, 450, 172, kStyleBorder, nullptr, 0},
};

// The check-card dialog.
constexpr DialogControl kCheckCard[] = {
    {1032, K::Static, 6, 6, 264, 24, kStyleCentre | kStyleSunken, u"Информация не доступна", 0},
    {1018, K::ListView, 6, 34, 264, 83, kStyleBorder | kStyleTabStop, nullptr, 0},
};

// The left panel under the logo.
constexpr DialogControl kLeftPanel[] = {
    {-1, K::Static, 9, 8, 139, 8, kStyleCentre, u"Адаптер KX-2207", 0},
};

constexpr DialogControl kDatabaseNotFound[] = {
    {2, K::PushButton, 205, 105, 50, 14, kStyleTabStop, u"Выход", 0},
    {-1, K::Static, 15, 17, 116, 8, kStyleNone, u"База данных не найдена по пути:", 0},
    {-1, K::GroupBox, 7, 3, 248, 96, kStyleNone, nullptr, 0},
    {1056, K::Static, 15, 32, 230, 31, kStyleSunken, u"Static", 0},
    {-1, K::Static, 15, 72, 231, 22, kStyleNone,
     u"Для создания базы данных запустите Tessary или восстановите базу данных из резервной "
     u"копии.",
     0},
    {1058, K::PushButton, 7, 105, 86, 14, kStyleTabStop, u"Открыть папку", 0},
};

template <int N> constexpr int Count(const DialogControl (&)[N]) {
    return N;
}

constexpr DialogTemplate kTemplates[] = {
    {104, nullptr, 376, 40, u"Verdana", 8, kTop, Count(kTop)},
    {111, u"Поиск адаптера", 315, 94, u"Verdana", 8, kScanning, Count(kScanning)},
    {113, u"О программе", 207, 95, u"Verdana", 8, kAbout, Count(kAbout)},
    {115, u"Монитор отладки", 464, 186, u"Verdana", 8, kMonitor, Count(kMonitor)},
    {127, u"Проверка", 276, 138, u"Verdana", 10, kCheckCard, Count(kCheckCard)},
    {230, nullptr, 159, 316, u"MS Shell Dlg", 8, kLeftPanel, Count(kLeftPanel)},
    {233, u"База данных не найдена", 262, 126, u"Verdana", 8, kDatabaseNotFound,
     Count(kDatabaseNotFound)},
};

} // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : kTemplates)
        if (t.id == id)
            return &t;
    return nullptr;
}
