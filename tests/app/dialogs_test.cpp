// The side dialogs and the panels on their own: texts, colours, the folder button, the
// monitor's rows, and that every template text is shown whole in the stand-in font.
#include "app/about_dlg.h"
#include "app/db_not_found_dlg.h"
#include "app/left_panel.h"
#include "app/qt_translations.h"
#include "app/top_bar.h"
#include "app_fixture.h"
#include "link/port.h"
#include "link/ui/monitor_dlg.h"
#include "link/ui/monitor_format.h"
#include "link/ui/monitor_place.h"
#include "link/ui/scanning_dlg.h"
#include "res/ui/dialog_builder.h"
#include "ui_driver.h"

#include "common/commands.h"
#include "common/text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Receives what the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(Dialogs, AboutShowsTheBuiltVersion) {
    CAboutDlg dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), Q("О программе"));
    EXPECT_EQ(dlg.VersionLabel()->text(), Q("Version: 1.0.3.1"));
    EXPECT_EQ(FormatVersion(2, 10, 0, 117), Q("2.10.0.117"));
    auto* close = DialogItem<QPushButton>(&dlg, 1);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), Q("Закрыть"));
    dlg.show();
    SaveScreen(&dlg, "about");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), 1);
}

// "Закрыть" and Enter end About with 1; Esc and the close box with 2.
TEST(Dialogs, AboutEndsWithTheIdOfWhatClosedIt) {
    struct Case {
        const char* way;
        std::function<void(CAboutDlg&)> leave;
        int result;
    } cases[] = {
        {"Закрыть", [](CAboutDlg& d) { DialogItem<QPushButton>(&d, 1)->click(); }, 1},
        {"Enter", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
        {"Esc", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {"close box", [](CAboutDlg& d) { d.close(); }, 2},
    };
    for (const Case& c : cases) {
        CAboutDlg dlg(nullptr);
        dlg.setResult(-1);
        dlg.show();
        c.leave(dlg);
        EXPECT_FALSE(dlg.isVisible()) << c.way;
        EXPECT_EQ(dlg.result(), c.result) << c.way;
    }
}

// Enter presses the button that has the focus, as the dialog manager does.
TEST(Dialogs, EnterPressesTheFocusedButton) {
    struct Case {
        int templateId, button;
    } cases[] = {{233, 2}, {233, 1058}, {111, 2}, {111, 1048}, {113, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "template " << c.templateId << ", button " << c.button);
        QDialog dlg;
        BuildDialog(&dlg, c.templateId);
        auto* button = DialogItem<QPushButton>(&dlg, c.button);
        ASSERT_NE(button, nullptr);
        int pressed = 0;
        for (QPushButton* b : dlg.findChildren<QPushButton*>())
            QObject::connect(b, &QPushButton::clicked, [&pressed, b, &c] {
                pressed = b->objectName().toInt() == c.button ? pressed + 1 : -100;
            });
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        button->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(pressed, 1);
    }
}

TEST(Dialogs, DatabaseNotFoundOpensOnlyAnExistingFolder) {
    const TempDir temp("kv-dialogs");
    const QString root = QString::fromStdString(temp.Path());
    const QString folder = root + Q("/data");
    QDir().mkpath(folder);
    QFile file(root + Q("/plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QString path;
        QString opened; // empty: nothing is opened
    } cases[] = {
        {folder + Q("/qmlocks.db"), folder},
        {folder + Q("/"), folder},
        {root + Q("/missing/qmlocks.db"), {}},
        {root + Q("/plain/qmlocks.db"), {}}, // the "folder" is a file: never opened
        {Q("qmlocks.db"), {}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        UrlRecorder urls;
        CDatabaseNotFoundDlg dlg(c.path, nullptr);
        EXPECT_EQ(dlg.PathLabel()->text(), c.path);
        dlg.show();
        QTest::mouseClick(DialogItem<QPushButton>(&dlg, 1058), Qt::LeftButton);
        EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(urls.opened.empty()) << c.path.toStdString();
        } else {
            ASSERT_EQ(urls.opened.size(), 1u) << c.path.toStdString();
            EXPECT_EQ(urls.opened[0].toLocalFile(), c.opened);
        }
    }
}

// Where nothing can open a folder (no file manager, no desktop), the dialog says its path.
TEST(Dialogs, DatabaseNotFoundSaysTheFolderWhenNothingOpensIt) {
    const TempDir temp("kv-dialogs");
    const QString folder = QString::fromStdString(temp.Path()) + Q("/data");
    QDir().mkpath(folder);
    // No opener on the search path: the desktop's helper is not found.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(temp.Path().c_str()) + "/data");
    CDatabaseNotFoundDlg dlg(folder + Q("/qmlocks.db"), nullptr);
    dlg.show();
    const int height = dlg.height();
    QTest::mouseClick(DialogItem<QPushButton>(&dlg, 1058), Qt::LeftButton);
    qputenv("PATH", path);
    ASSERT_NE(dlg.FolderNote(), nullptr);
    EXPECT_TRUE(dlg.FolderNote()->isVisible());
    EXPECT_TRUE(dlg.FolderNote()->text().contains(folder))
        << dlg.FolderNote()->text().toStdString();
    EXPECT_TRUE(dlg.FolderNote()->text().startsWith(Q("Папку не удалось открыть")));
    EXPECT_GT(dlg.height(), height);
    EXPECT_TRUE(dlg.rect().contains(dlg.FolderNote()->geometry()));
    SaveScreen(&dlg, "database_not_found_no_opener");
}

TEST(Dialogs, DatabaseNotFoundEndsWithTwoWhicheverWayItIsLeft) {
    // A long path still shows whole, wrapped inside its box.
    const QString path =
        Q("/srv/desk-stations/reception-of-the-swimming-pool-and-the-sauna/shared-profile-of-"
          "the-front-desk/a-folder-with-a-rather-long-name-for-the-lockers/another-level-below-"
          "it-for-good-measure/Quellmark/Tessary/data/qmlocks.db");
    for (int way = 0; way < 3; ++way) {
        CDatabaseNotFoundDlg dlg(path, nullptr);
        dlg.setResult(-1);
        dlg.show();
        if (way == 0) {
            QLabel* label = dlg.PathLabel();
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
            SaveScreen(&dlg, "database_not_found");
            QTest::mouseClick(DialogItem<QPushButton>(&dlg, 2), Qt::LeftButton);
        } else if (way == 1) {
            QTest::keyClick(&dlg, Qt::Key_Escape);
        } else {
            dlg.close();
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), 2) << "way " << way;
    }
}

// The search thread's error box must not hold the thread: it appears later, owned by the
// dialog, and does not block the dialog either.
TEST(Dialogs, SearchErrorBoxIsShownWithoutBlockingTheThread) {
    CPort port;
    CScanningDlg dlg(port, nullptr);
    CScanningTarget target(dlg);
    std::thread search([&] { target.ShowError(u"Ошибка перечисления портов"); });
    search.join(); // returns without any event being handled
    EXPECT_EQ(dlg.findChild<QMessageBox*>(), nullptr);
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = dlg.findChild<QMessageBox*>()) != nullptr);
    EXPECT_EQ(box->text(), Q("Ошибка перечисления портов"));
    EXPECT_EQ(box->windowTitle(), Q("Keyvane"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(box->isVisible());
    box->accept();
    dlg.OnCommand(SEARCH_END_EXIT);
}

// Every text of every template fits its control in the font the program actually uses.
TEST(Dialogs, TemplateTextsAreShownWhole) {
    for (int id : {111, 113, 127, 230, 233}) {
        QDialog dlg;
        BuildDialog(&dlg, id);
        const QRect client = dlg.rect();
        for (QLabel* label : dlg.findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            const QRect box = label->contentsRect();
            const QFontMetrics fm(label->font());
            const QRect need =
                fm.boundingRect(box, int(label->alignment()) | Qt::TextWordWrap, label->text());
            EXPECT_LE(need.width(), box.width()) << id << " " << label->text().toStdString();
            EXPECT_LE(need.height(), box.height()) << id << " " << label->text().toStdString();
            EXPECT_TRUE(client.contains(label->geometry())) << id;
        }
        for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width())
                << id << " " << b->text().toStdString();
            EXPECT_TRUE(client.contains(b->geometry())) << id;
        }
    }
}

TEST(Panels, TopBarIsWhiteOnDarkRedAndTheLeftPanelWhite) {
    CPort port;
    QWidget host;
    host.resize(700, 300);
    auto* top = new CDlgTop(port, &host);
    top->setGeometry(0, 0, 700, 50);
    auto* left = new CLeftPanelDlg(&host);
    left->setGeometry(0, 60, 240, 240);
    host.show();
    EXPECT_EQ(top->Status()->text(), Q("Адаптер KX2207 не подключен!"));
    EXPECT_EQ(top->Status()->geometry(), top->rect()) << "the status line covers the strip";
    EXPECT_EQ(top->Status()->alignment(), Qt::AlignCenter);
    const QImage bar = top->grab().toImage();
    EXPECT_EQ(bar.pixelColor(10, 25), QColor(128, 0, 0));
    bool white = false;
    for (int x = 0; x < bar.width() && !white; ++x)
        white = bar.pixelColor(x, 25) == QColor(255, 255, 255);
    EXPECT_TRUE(white) << "the text is drawn in white";
    EXPECT_EQ(left->grab().toImage().pixelColor(5, 200), QColor(255, 255, 255));
    EXPECT_EQ(left->Heading()->text(), Q("Адаптер KX-2207"));
    const QRect heading = left->Heading()->geometry();
    EXPECT_LE(std::abs(heading.center().x() - left->width() / 2), 1);
    EXPECT_LT(heading.top(), 20);
    SaveScreen(&host, "panels");
}

// The longest description keeps the 18-point face while it fits the strip; in a narrower
// strip (an 800-pixel window, a wide logo) it gets smaller instead of losing both ends.
TEST(Panels, TopBarShowsTheWholeDescriptionInANarrowStrip) {
    CPort port;
    CardRecord card;
    card.type = CARD_CLIENT;
    for (int i = 0; i < 8; ++i)
        card.data[i] = static_cast<uint8_t>(0x10 + i);
    port.SetLastCard(card);
    const int points = UiFont(u"Verdana", 18).pointSize();
    const int full = QFontInfo(UiFont(u"Verdana", 18)).pixelSize();
    for (int width : {900, 556, 300}) {
        CDlgTop top(port, nullptr);
        top.resize(width, 50);
        top.show();
        top.OnCommand(ID_CARD_CHANGED);
        QApplication::processEvents();
        QLabel* status = top.Status();
        EXPECT_EQ(top.width(), width);
        EXPECT_EQ(status->text(), Q("Карта клиента с паролем 10 11 12 13 14 15 16 17"));
        const QFontMetrics fm(status->font());
        EXPECT_LE(fm.horizontalAdvance(status->text()), status->contentsRect().width()) << width;
        if (width == 900) {
            EXPECT_EQ(status->font().pointSize(), points);
        }
        if (width == 556)
            SaveScreen(&top, "top_bar_narrow");
        // Back to the short text: the full size again where it fits.
        top.OnCommand(ID_ADAPTER_SEARCH);
        const QFontMetrics shortFm(status->font());
        EXPECT_LE(shortFm.horizontalAdvance(status->text()), status->contentsRect().width());
        EXPECT_EQ(QFontInfo(status->font()).pixelSize() == full, width > 300) << width;
    }
}

TEST(Monitor, RowsShowTextAndHexAndKeepTheNewestSixteen) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
        const char* hex;
    } cases[] = {
        {{0x41, 0x0D, 0x0A, 0x00, 0xC0}, "A\\r\\n..", "41 0D 0A 00 C0 "},
        {{0x20, 0x7F, 0x80, 0x1F, 0xFF}, " \x7F...", "20 7F 80 1F FF "},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MonitorText(c.bytes.data(), int(c.bytes.size())), Utf8ToUtf16(c.text));
        EXPECT_EQ(MonitorHex(c.bytes.data(), int(c.bytes.size())), Utf8ToUtf16(c.hex));
    }
    std::vector<uint8_t> big(200, 0xAB);
    EXPECT_EQ(MonitorHex(big.data(), 200).size(), 510u);
    std::vector<uint8_t> lines(400, 0x0A);
    EXPECT_EQ(MonitorText(lines.data(), 400).size(), 511u);

    CPort port;
    CMonitorDlg monitor(port, nullptr);
    EXPECT_FALSE(monitor.isVisible());
    EXPECT_EQ(port.m_pMonitor.load(), nullptr);
    const uint8_t hidden[] = {1, 2, 3};
    monitor.Record(false, hidden, 3); // hidden: not recorded
    monitor.show();
    EXPECT_EQ(port.m_pMonitor.load(), &monitor);
    for (int i = 1; i <= 17; ++i) {
        std::vector<uint8_t> row(static_cast<size_t>(i), uint8_t('0' + i % 10));
        monitor.Record(i % 2 == 0, row.data(), i);
    }
    monitor.Record(true, big.data(), 200);
    QTRY_COMPARE(monitor.List()->topLevelItemCount(), 16);
    QTreeWidget* list = monitor.List();
    EXPECT_EQ(list->topLevelItem(0)->text(2), Q("3")) << "rows 3 to 17 and the big one";
    EXPECT_EQ(list->topLevelItem(0)->text(1), Q("--->"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), Q("<---"));
    QTreeWidgetItem* last = list->topLevelItem(15);
    EXPECT_EQ(last->text(2), Q("200"));
    EXPECT_EQ(last->text(4).size(), 510);
    EXPECT_TRUE(
        QRegularExpression(Q("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d$")).match(last->text(0)).hasMatch());
    static const char* kTitles[] = {"Время", "Напр.", "Длина", "Данные", "Hex"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list->headerItem()->text(i), Q(kTitles[i]));
    // Every column as wide as its widest text and its title: nothing is cut, and the list
    // scrolls sideways to the end of the longest frame's bytes.
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < 5; ++i) {
        int widest = list->header()->fontMetrics().horizontalAdvance(list->headerItem()->text(i));
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(list->topLevelItem(r)->text(i)));
        EXPECT_GE(list->columnWidth(i), widest) << kTitles[i];
        EXPECT_LE(list->columnWidth(i), widest + 40) << kTitles[i];
    }
    SaveScreen(&monitor, "monitor");
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_LE(list->header()->sectionViewportPosition(4) + list->columnWidth(4),
              list->viewport()->width())
        << "the end of the bytes can be scrolled to";
    SaveScreen(&monitor, "monitor_scrolled");
    QTest::keyClick(&monitor, Qt::Key_Escape);
    EXPECT_FALSE(monitor.isVisible()) << "Esc hides the monitor";
    EXPECT_EQ(port.m_pMonitor.load(), nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 16);
}

// The monitor beside a dialog centred over a main window as wide as the screen, on the
// screens a desk has: clear of the dialog, inside the screen, made smaller only to its room.
TEST(Monitor, StandsBesideTheDialogOnTheDesksScreens) {
    const QSize monitor(816, 306), dialog(556, 263), least(360, 150);
    struct Case {
        QRect screen;
        bool clear; // false: no side has room, the least covering edge is taken
    } cases[] = {
        {QRect(0, 0, 1024, 768), true},  {QRect(0, 0, 1366, 768), true},
        {QRect(0, 0, 1280, 1024), true}, {QRect(1920, 0, 1024, 740), true}, // a second screen
        {QRect(0, 0, 800, 480), false},
    };
    for (const Case& c : cases) {
        QRect avoid(QPoint(), dialog);
        avoid.moveCenter(c.screen.center());
        const QRect place = MonitorBeside(avoid, monitor, least, c.screen);
        std::ostringstream where;
        where << c.screen.width() << "x" << c.screen.height() << " at " << place.x() << ","
              << place.y() << " " << place.width() << "x" << place.height();
        EXPECT_TRUE(c.screen.contains(place)) << where.str();
        EXPECT_EQ(!place.intersects(avoid), c.clear) << where.str();
        if (c.clear) {
            EXPECT_GE(place.width(), least.width()) << where.str();
            EXPECT_GE(place.height(), least.height()) << where.str();
        } else {
            EXPECT_EQ(place.size(), monitor.boundedTo(c.screen.size())) << where.str();
            EXPECT_LT(place.intersected(avoid).height(), avoid.height()) << where.str();
        }
        std::cout << "monitor beside the dialog on " << where.str() << "\n";
    }
}

#include "dialogs_test.moc"

// A port this user may not open: the search passes over it with the system's reason in the
// trace, and the dialog says under its usual line which port it is and what grants the access.
// Root may open anything, so as root the test runs itself again as nobody (setpriv) on a
// pseudo-terminal closed to everyone.
TEST(Dialogs, SearchNamesThePortsClosedToThisUser) {
    const char* device = std::getenv("KV_DENIED_PORT");
    int master = -1;
    if (!device) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        device = ptsname(master);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(chmod(device, 0), 0);
        if (geteuid() == 0) {
            const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
            const std::string command =
                "KV_DENIED_PORT=" + std::string(device) +
                " setpriv --reuid=65534 --regid=65534 --clear-groups " + self +
                " --gtest_filter=Dialogs.SearchNamesThePortsClosedToThisUser";
            const int status = std::system(command.c_str());
            close(master);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the run as nobody failed";
            return;
        }
    }
    SetPorts(device);
    CPort link;
    testing::internal::CaptureStderr();
    {
        CScanningDlg dlg(link, nullptr);
        dlg.show();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Status()->text().startsWith(Q("Адаптер")), 5000);
        EXPECT_EQ(dlg.Status()->text().toStdString(),
                  "Адаптер KX2207 не обнаружен!\nНет доступа к порту " + std::string(device) +
                      ": нужна группа dialout или правило udev пакета keyvane.");
        QLabel* status = dlg.Status();
        const QRect need = status->fontMetrics().boundingRect(
            status->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, status->text());
        EXPECT_LE(need.height(), status->contentsRect().height()) << "cut off";
        SaveScreen(&dlg, "search_access_denied");
        dlg.OnCommand(SEARCH_END_EXIT);
    }
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("Поиск адаптера: Ошибка 13 открытия " + std::string(device) + ". " +
                         std::strerror(EACCES)),
              std::string::npos)
        << trace;
    SetPorts("");
    if (master >= 0)
        close(master);
}

// The toolkit's own buttons speak Russian, as the program does.
TEST(Dialogs, ToolkitButtonsAreInRussian) {
    ASSERT_TRUE(InstallQtTranslations()) << "the toolkit's Russian translations are missing";
    QMessageBox box(QMessageBox::Question, Q("Keyvane"), Q("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "ОК");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "Отмена");
}
