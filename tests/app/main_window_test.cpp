// The main window with a real locker database and the simulated adapter on a pseudo-terminal:
// layout, the search, the top bar through the link's states, the monitor and the accelerators.
#include "app/about_dlg.h"
#include "app/db_not_found_dlg.h"
#include "app/desk/desk_journal.h"
#include "app/desk/desk_tools.h"
#include "app/left_panel.h"
#include "app/main_window.h"
#include "app/startup/settings.h"
#include "app/top_bar.h"
#include "app_fixture.h"
#include "cards/ui/card_dialog_host.h"
#include "cards/ui/check_card_dlg.h"
#include "common/commands.h"
#include "common/text.h"
#include "journal/journal_db.h"
#include "journal/journal_reader.h"
#include "link/port.h"
#include "link/ui/monitor_dlg.h"
#include "link/ui/scanning_dlg.h"
#include "map/ui/logo_view.h"
#include "res/ui/dialog_builder.h"
#include "tests/support/lock_holder.h"
#include "tests/support/sim_process.h"
#include "ui_driver.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

template <class T> T* Modal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

QString TopText(CMainWindow& w) {
    return w.TopBar() ? w.TopBar()->Status()->text() : QString();
}

const char* const kNotConnected = "Адаптер KX2207 не подключен!";

class MainWindowTest : public AppTest {
protected:
    // Creates and shows the window; its creation posts the first search.
    void Open(CMainWindow& w) {
        OnUi([&] {
            ASSERT_TRUE(w.Create());
            w.show();
            w.activateWindow();
            QObject::connect(&w, &CMainWindow::Closed, [this] { m_closed = true; });
        });
    }
    void Click(QWidget* dialog, int id) {
        OnUi([&] { QTest::mouseClick(DialogItem<QPushButton>(dialog, id), Qt::LeftButton); });
    }
    void Keys(QWidget* w, Qt::Key key) {
        OnUi([&] { QTest::keyClick(w, key, Qt::AltModifier); });
    }
    // Leaves the search dialog with "Выход" and waits for the window to close.
    void ExitThroughSearch() {
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        Click(OnUi([] { return static_cast<QWidget*>(Modal<CScanningDlg>()); }), 2);
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
    }
};

TEST_F(MainWindowTest, PanesTakeTheLogoSizeAndKeepItWhenTheWindowIsResized) {
    struct Case {
        DbOptions db;
        int width, height;
        const char* screen;
    } cases[] = {
        {{}, 240, 180, "main_window_no_logo"},
        {{300, 120, 2}, 300, 120, "main_window_logo_300x120"},
        {{0, 0, 0}, 240, 180, "main_window_no_sheets"},
        // Bounded: never narrower than without a logo (the panel's content would be cut), never
        // wider than 400 (the map keeps half of the smallest window); a wider logo is scaled.
        {{100, 50, 2}, 240, 50, "main_window_logo_100"},
        {{240, 120, 2}, 240, 120, "main_window_logo_240"},
        {{1400, 700, 2}, 400, 200, "main_window_logo_1400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        MakeDatabase(c.db);
        m_closed = false;
        CPort port;
        CMainWindow w(port);
        RunScenario([&] {
            Open(w);
            ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
            OnUi([&] {
                EXPECT_EQ(w.windowTitle(), Q("Keyvane - ") + QString::fromStdString(m_lockerPath));
                EXPECT_EQ(w.minimumSize(), QSize(800, 600));
                EXPECT_EQ(w.Tabs()->count(), c.db.sheets);
                EXPECT_TRUE(w.Tabs()->isMovable());
                for (QSize size : {QSize(1024, 720), QSize(1400, 900), QSize(700, 500)}) {
                    w.resize(size);
                    QApplication::processEvents();
                    EXPECT_GE(w.width(), 800);
                    EXPECT_GE(w.height(), 600);
                    EXPECT_EQ(w.LeftColumn()->width(), c.width);
                    EXPECT_EQ(w.LogoView()->height(), c.height);
                    EXPECT_EQ(w.TopBar()->height(), 50);
                    EXPECT_EQ(w.TopBar()->Status()->size(), w.TopBar()->size());
                    EXPECT_EQ(w.LogoView()->HasPicture(), c.db.logoWidth > 0);
                    EXPECT_GE(w.Tabs()->width(), w.width() / 2 - 8) << "the map is a sliver";
                }
                // The panel's tools are whole at the column's width.
                for (QPushButton* b : w.LeftPanel()->findChildren<QPushButton*>())
                    EXPECT_GE(b->width(), b->sizeHint().width() - 12) << b->text().toStdString();
                w.resize(1024, 720);
                QApplication::processEvents();
                EXPECT_EQ(TopText(w), Q(kNotConnected));
                // The table looks at the id only; a second load changes nothing.
                w.OnCommand(ID_MONITOR_TOGGLE | 0x10000);
                EXPECT_TRUE(w.Monitor()->isVisible());
                w.OnCommand(ID_MONITOR_TOGGLE);
                EXPECT_FALSE(w.Monitor()->isVisible());
                w.OnCommand(ID_MONITOR_ON);
                EXPECT_TRUE(w.Monitoring());
                w.OnCommand(ID_MONITOR_OFF);
                EXPECT_FALSE(w.Monitoring());
                w.OnCommand(ID_LOAD_LOCKER_DATA);
                EXPECT_EQ(w.Tabs()->count(), c.db.sheets);
                w.OnCommand(ID_REFRESH_PAGE);
                SaveScreen(&w, c.screen);
            });
            ExitThroughSearch();
        });
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Reports of the link that was stopped for the search arrive while the search probes the
// adapter's port, and so does a second request for a search (a link failure and Alt+C close
// together): they leave the port to the one search, which still finds the adapter.
TEST_F(MainWindowTest, LinkReportsArrivingDuringASearchLeaveThePortToIt) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-late"));
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        Open(w);
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        // A card report the stopped link left behind is stale too: the working link reports
        // the card afresh at its first poll.
        CardRecord client;
        client.type = CARD_CLIENT;
        OnUi([&] {
            port.SetLastCard(client);
            w.Target().Post(ID_CARD_CHANGED);
            w.Target().Post(ID_LINK_FAILURE);
            w.Target().Post(ID_POLL_FAILURE);
            w.Target().Post(ID_ADAPTER_SEARCH);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        OnUi([&] {
            EXPECT_LE(w.findChildren<CScanningDlg*>().size(), 1);
            EXPECT_EQ(w.CardDialogs()->OpenDialog(), nullptr);
            if (Modal<CScanningDlg>()) { // unless the search has ended already
                EXPECT_EQ(TopText(w), Q(kNotConnected));
            }
        });
        EXPECT_TRUE(WaitOnUi(
            [&] { return ModalDialog() == nullptr && TopText(w) == Q("Карта не найдена"); }, 5));
        EXPECT_EQ(port.m_nThreads.load(), 2);
        EXPECT_EQ(OnUi([&] { return w.findChildren<CScanningDlg*>().size(); }), 0);
        if (auto* left = OnUi([] { return static_cast<QWidget*>(Modal<CScanningDlg>()); }))
            Click(left, 2); // a search that failed must not keep the test waiting
        else
            OnUi([&] { w.close(); });
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
    });
}

TEST_F(MainWindowTest, MissingDatabaseShowsItsPathAndEndsTheProgram) {
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        CreateLater(w);
        ASSERT_TRUE(WaitOnUi([] { return Modal<CDatabaseNotFoundDlg>() != nullptr; }));
        QWidget* dlg = OnUi([] { return static_cast<QWidget*>(Modal<CDatabaseNotFoundDlg>()); });
        OnUi([&] {
            EXPECT_EQ(DialogItem<QLabel>(dlg, 1056)->text(), QString::fromStdString(m_lockerPath));
            EXPECT_EQ(dlg->windowTitle(), Q("База данных не найдена"));
        });
        Click(dlg, 2);
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
        // No search follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(OnUi([] { return ModalDialog(); }), nullptr);
        EXPECT_FALSE(OnUi([&] { return w.isVisible(); }));
    });
}

// A locker file that is no database: an error box with the database's text, then the window
// closes without a search.
TEST_F(MainWindowTest, DatabaseFailureIsReportedInABox) {
    QFile f(QString::fromStdString(m_lockerPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        CreateLater(w);
        ASSERT_TRUE(WaitOnUi([] { return Modal<QMessageBox>() != nullptr; }));
        OnUi([&] {
            QMessageBox* box = Modal<QMessageBox>();
            EXPECT_EQ(box->windowTitle(), Q("Keyvane"));
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->parentWidget(), &w);
            EXPECT_TRUE(box->text().contains(QString::fromStdString(m_lockerPath)));
            SaveScreen(box, "box_database_error");
            box->accept();
        });
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(OnUi([] { return ModalDialog(); }), nullptr);
    });
}

// A logo that does not decode holds nothing up: the search comes first, the reason stands in
// the left panel, and the information box follows over the working window without holding it.
TEST_F(MainWindowTest, LogoFailureIsSaidInThePanelAndABoxAfterTheSearch) {
    DbOptions o;
    o.badLogo = true;
    MakeDatabase(o);
    SetPorts(TempPath("no-such-port"));
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        Open(w);
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        OnUi([&] {
            EXPECT_FALSE(w.LeftPanel()->Note(CMainWindow::kLogoProblemNote).isEmpty());
            EXPECT_EQ(w.LeftColumn()->width(), 240);
            EXPECT_EQ(w.LogoView()->height(), 180);
        });
        OnUi([&] {
            QTest::mouseClick(Modal<CScanningDlg>()->WithoutAdapterButton(), Qt::LeftButton);
        });
        QMessageBox* box = nullptr;
        ASSERT_TRUE(WaitOnUi([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible())
                    box = b;
            return box != nullptr;
        }));
        OnUi([&] {
            EXPECT_EQ(box->windowTitle(), Q("Keyvane"));
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            EXPECT_EQ(box->parentWidget(), &w);
            EXPECT_EQ(box->text(), w.LeftPanel()->Note(CMainWindow::kLogoProblemNote));
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box holds the window";
            SaveScreen(box, "box_logo_error");
            box->accept();
            w.close();
        });
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
    });
}

// The program ends while another program holds the locker file and writes still wait: after
// a short grace an error box names the lockers that were not saved, and nothing is written.
// The close box while writes wait: the one the outbox has stays there for the next start, the
// other is named as not saved; both in one box.
TEST_F(MainWindowTest, ClosingWithWritesWaitingKeepsThemForTheNextStart) {
    MakeDatabase();
    SetPorts(TempPath("no-such-port"));
    CPort port;
    CMainWindow w(port);
    LockHolder holder;
    RunScenario([&] {
        Open(w);
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        ASSERT_TRUE(holder.Start(m_lockerPath, "exclusive", 8000));
        OnUi([&] {
            // Locker 12's write is in the outbox (as every card's is), locker 3's is not.
            CWriteOutbox outbox;
            std::u16string error;
            ASSERT_TRUE(outbox.Open(OutboxPathIn(g_Settings.dataFolder), error));
            LockerWrite kept{12, 2, 0};
            ASSERT_TRUE(outbox.Put(kept));
            EXPECT_NE(w.Writer().Submit(kept), 0u);
            EXPECT_NE(w.Writer().Submit({3, 1, 0}), 0u);
        });
        Click(OnUi([] { return static_cast<QWidget*>(Modal<CScanningDlg>()); }), 2);
        ASSERT_TRUE(WaitOnUi([] { return Modal<QMessageBox>() != nullptr; }));
        OnUi([&] {
            QMessageBox* box = Modal<QMessageBox>();
            EXPECT_EQ(box->windowTitle(), Q("Keyvane"));
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->text(), Q("Состояние шкафчиков 12 не записано в базу данных: она "
                                     "недоступна. Оно будет записано при следующем запуске. Не "
                                     "записано в базу данных состояние шкафчиков: 3. База данных "
                                     "была недоступна. Проверьте карты этих шкафчиков ещё раз."));
            SaveScreen(box, "box_lockers_not_saved");
            box->accept();
        });
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
    });
    holder.Stop();
    EXPECT_TRUE(w.Writer().PendingLockers().empty());
    CWriteOutbox outbox;
    std::u16string error;
    ASSERT_TRUE(outbox.Open(OutboxPathIn(g_Settings.dataFolder), error));
    const std::vector<OutboxEntry> left = outbox.Entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].write.locker, 12);
}

TEST_F(MainWindowTest, SearchFindsTheAdapterOnTheThirdOfFivePorts) {
    SimProcess other1, other2, adapter;
    ASSERT_TRUE(other1.Start(TempPath("tty-other1"), "Modem ready\r\n"));
    ASSERT_TRUE(other2.Start(TempPath("tty-other2"), "The XY99 reader\r\n"));
    ASSERT_TRUE(adapter.Start(TempPath("tty-adapter")));
    SetPorts(other1.Link() + ":" + other2.Link() + ":" + adapter.Link() + ":" +
             TempPath("tty-none4") + ":" + TempPath("tty-none5"));
    CPort port;
    std::atomic<int> result{-1};
    RunScenario([&] {
        OnUi([&] {
            auto* dlg = new CScanningDlg(port, nullptr);
            dlg->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(dlg, &QDialog::finished, [dlg, &result](int r) {
                EXPECT_EQ(dlg->Progress()->value(), 3);
                EXPECT_EQ(dlg->Progress()->maximum(), 5);
                EXPECT_EQ(dlg->Status()->text(), Q("Обнаружен адаптер: адаптер KX2207"));
                SaveScreen(dlg, "search_found");
                result = r;
            });
            dlg->open();
        });
        EXPECT_TRUE(WaitOnUi([&] { return result != -1; }));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(port.m_State, 2);
    EXPECT_STREQ(port.m_szSerial, "417");
    EXPECT_STREQ(port.m_szVersion, "3");
}

// Without the adapter, whether no port is listed or one that does not open: the bar is
// empty after no port and full after the one, never a busy indicator.
TEST_F(MainWindowTest, SearchWithoutAdapterRetriesAndEndsWithTwoOnExit) {
    struct Case {
        std::string ports;
        int tried;
        const char* screen;
    } cases[] = {
        {"", 0, "search_no_ports"},
        {TempPath("tty-missing"), 1, "search_not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        SetPorts(c.ports);
        CPort port;
        std::atomic<int> result{-1};
        CScanningDlg* dlg = nullptr;
        RunScenario([&] {
            OnUi([&] {
                dlg = new CScanningDlg(port, nullptr);
                QObject::connect(dlg, &QDialog::finished, [&](int r) { result = r; });
                dlg->open();
                EXPECT_EQ(dlg->Status()->text(), Q("Выполняется поиск адаптера"));
            });
            const QString notFound = Q("Адаптер KX2207 не обнаружен!");
            ASSERT_TRUE(WaitOnUi([&] { return dlg->Status()->text() == notFound; }));
            // Enter, with no button chosen, retries: the focus stayed with the dialog when
            // "Повторить" was disabled for the first pass, and never passed on to "Выход".
            OnUi([&] {
                EXPECT_TRUE(dlg->RetryButton()->isEnabled());
                EXPECT_TRUE(dlg->RetryButton()->isDefault());
                int retries = 0;
                const auto counter =
                    QObject::connect(dlg->RetryButton(), &QPushButton::clicked, [&] { ++retries; });
                QTest::keyClick(dlg->windowHandle(), Qt::Key_Return);
                EXPECT_EQ(retries, 1);
                EXPECT_TRUE(dlg->isVisible());
                QObject::disconnect(counter);
            });
            ASSERT_TRUE(WaitOnUi([&] { return dlg->Status()->text() == notFound; }));
            OnUi([&] {
                QProgressBar* bar = dlg->Progress();
                EXPECT_LT(bar->minimum(), bar->maximum()) << "a bar without a range is busy";
                EXPECT_EQ(bar->value(), c.tried);
                EXPECT_EQ(bar->value() == bar->maximum(), c.tried > 0);
                SaveScreen(dlg, c.screen);
                QTest::mouseClick(dlg->RetryButton(), Qt::LeftButton);
                // Reset before the new pass reports.
                EXPECT_EQ(dlg->Status()->text(), Q("Выполняется поиск адаптера"));
                EXPECT_EQ(bar->value(), 0);
            });
            ASSERT_TRUE(WaitOnUi([&] { return dlg->Status()->text() == notFound; }));
            Click(dlg, 2);
            EXPECT_TRUE(WaitOnUi([&] { return result != -1; }));
        });
        EXPECT_EQ(result, 2);
        delete dlg;
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The traffic monitor stays above the program's windows: it stands beside the check-card
// dialog instead of over it, whichever of the two opens first, and inside the screen.
TEST_F(MainWindowTest, TheMonitorStandsBesideTheCheckCardDialog) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-beside"));
    CPort port;
    CMainWindow w(port);
    QWidget* dialog = nullptr;
    auto clear = [&] {
        dialog = w.CardDialogs()->OpenDialog();
        const QRect screen = w.screen()->availableGeometry();
        const QRect monitor = w.Monitor()->frameGeometry();
        return dialog != nullptr && w.Monitor()->isVisible() &&
               !monitor.intersects(dialog->frameGeometry()) && screen.contains(monitor) &&
               screen.contains(dialog->frameGeometry());
    };
    auto places = [&] {
        return OnUi([&] {
            QString text;
            QDebug(&text) << "monitor" << w.Monitor()->frameGeometry() << "dialog"
                          << (dialog ? dialog->frameGeometry() : QRect()) << "screen"
                          << w.screen()->availableGeometry();
            return text.toStdString();
        });
    };
    RunScenario([&] {
        Open(w);
        ASSERT_TRUE(WaitOnUi([&] { return TopText(w) == Q("Карта не найдена"); }));
        // The monitor first, then a card: the monitor moves aside.
        OnUi([&] { w.Target().Post(ID_MONITOR_TOGGLE); });
        ASSERT_TRUE(WaitOnUi([&] { return w.Monitor()->isVisible(); }));
        const QSize whole = OnUi([&] { return w.Monitor()->size(); });
        ASSERT_EQ(sim.Command("client 17 1 0 3"), "ok");
        EXPECT_TRUE(WaitOnUi(clear)) << places();
        OnUi([&] {
            // The list still shows its titles and rows after the move.
            QTreeWidget* list = w.Monitor()->List();
            EXPECT_TRUE(w.Monitor()->rect().contains(list->geometry()));
            EXPECT_GE(list->viewport()->height(), 4 * list->fontMetrics().height());
        });
        OnUi([&] { w.Target().Post(ID_MONITOR_TOGGLE); });
        ASSERT_TRUE(WaitOnUi([&] { return !w.Monitor()->isVisible(); }));
        // Moved back over where the dialog is, then shown while the dialog is open.
        OnUi([&] { w.Monitor()->move(w.CardDialogs()->OpenDialog()->pos()); });
        OnUi([&] { w.Target().Post(ID_MONITOR_TOGGLE); });
        EXPECT_TRUE(WaitOnUi(clear)) << places();
        ASSERT_EQ(sim.Command("none"), "ok");
        EXPECT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        // Shown again with no dialog, it has its whole size back.
        OnUi([&] { w.Target().Post(ID_MONITOR_TOGGLE); });
        ASSERT_TRUE(WaitOnUi([&] { return !w.Monitor()->isVisible(); }));
        OnUi([&] { w.Target().Post(ID_MONITOR_TOGGLE); });
        ASSERT_TRUE(WaitOnUi([&] { return w.Monitor()->isVisible(); }));
        EXPECT_EQ(OnUi([&] { return w.Monitor()->size(); }), whole);
        OnUi([&] { w.close(); });
    });
}

// Found, working with no card, a blank card, the monitor, About, an unplugged adapter and a
// new search that brings the link back.
TEST_F(MainWindowTest, LinkWorksFailsAndComesBackAfterANewSearch) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-kx"));
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        Open(w);
        ASSERT_TRUE(WaitOnUi([&] { return TopText(w) == Q("Карта не найдена"); }))
            << TopText(w).toStdString();
        EXPECT_EQ(OnUi([] { return ModalDialog(); }), nullptr);

        // A client card: the top bar describes it and the check-card dialog opens over the
        // window; the card taken off closes it again.
        ASSERT_EQ(sim.Command("client 17 1 0 3"), "ok");
        EXPECT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() != nullptr; }));
        EXPECT_TRUE(OnUi([&] { return TopText(w).startsWith(Q("Карта клиента с паролем")); }));
        OnUi([&] { SaveScreen(&w, "main_window_client_card"); });
        ASSERT_EQ(sim.Command("none"), "ok");
        EXPECT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        EXPECT_TRUE(WaitOnUi([&] { return TopText(w) == Q("Карта не найдена"); }));

        ASSERT_EQ(sim.Command("blank 0102030405060708"), "ok");
        EXPECT_TRUE(
            WaitOnUi([&] { return TopText(w) == Q("Чистая карта 01 02 03 04 05 06 07 08"); }));
        OnUi([&] { SaveScreen(&w, "main_window_blank_card"); });

        // Ctrl+Tab and Ctrl+Shift+Tab go round the pages.
        OnUi([&] {
            QApplication::setActiveWindow(&w);
            QTabWidget* tabs = w.Tabs();
            EXPECT_EQ(tabs->currentIndex(), 0);
            QTest::keyClick(&w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(tabs->currentIndex(), 1) << "from the first page back to the last";
            QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
            EXPECT_EQ(tabs->currentIndex(), 0);
        });

        // Alt+M shows the monitor, which fills with the polls; Alt+M again, pressed in the
        // monitor that now has the keyboard, hides it.
        OnUi([&] { QApplication::setActiveWindow(&w); });
        Keys(&w, Qt::Key_M);
        EXPECT_TRUE(WaitOnUi([&] { return w.Monitor()->isVisible(); }));
        EXPECT_TRUE(WaitOnUi([&] { return w.Monitor()->List()->topLevelItemCount() >= 4; }));
        OnUi([&] { SaveScreen(w.Monitor(), "monitor_live"); });
        OnUi([&] { QApplication::setActiveWindow(w.Monitor()); });
        Keys(w.Monitor(), Qt::Key_M);
        EXPECT_TRUE(WaitOnUi([&] { return !w.Monitor()->isVisible(); }));
        const int rows = OnUi([&] { return w.Monitor()->List()->topLevelItemCount(); });
        EXPECT_GE(rows, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_EQ(OnUi([&] { return w.Monitor()->List()->topLevelItemCount(); }), rows)
            << "a hidden monitor records nothing and keeps its rows";
        EXPECT_EQ(port.m_pMonitor.load(), nullptr);

        // Alt+F1: About over the working window.
        Keys(&w, Qt::Key_F1);
        ASSERT_TRUE(WaitOnUi([] { return Modal<CAboutDlg>() != nullptr; }));
        QWidget* about = OnUi([] { return static_cast<QWidget*>(Modal<CAboutDlg>()); });
        EXPECT_EQ(OnUi([&] { return DialogItem<QLabel>(about, 1017)->text(); }),
                  Q("Version: 1.0.3.1"));
        // Under a modal dialog the keys do nothing.
        Keys(about, Qt::Key_C);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(OnUi([] { return ModalDialog(); }), about);
        EXPECT_EQ(port.m_nThreads.load(), 2);
        Click(about, 1);
        EXPECT_TRUE(WaitOnUi([] { return ModalDialog() == nullptr; }));

        // A failed wait of the poller stops the link quietly: no box, no search, the top bar
        // keeps the last card until Alt+C.
        OnUi([&] { w.Target().Post(ID_POLL_FAILURE); });
        EXPECT_TRUE(WaitOnUi([&] { return port.m_nThreads.load() == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(OnUi([] { return ModalDialog(); }), nullptr);
        EXPECT_TRUE(OnUi([&] { return TopText(w).startsWith(Q("Чистая карта")); }));

        // Alt+C: the search identifies the adapter again and the link starts anew.
        ASSERT_EQ(sim.Command("clear"), "ok");
        OnUi([&] { QApplication::setActiveWindow(&w); });
        Keys(&w, Qt::Key_C);
        EXPECT_TRUE(WaitOnUi([&] {
            std::vector<std::string> received;
            sim.Command("received", &received);
            return std::find(received.begin(), received.end(), "ident") != received.end();
        }));
        EXPECT_TRUE(WaitOnUi([&] {
            return ModalDialog() == nullptr && port.m_nThreads.load() == 2 &&
                   TopText(w).startsWith(Q("Чистая карта"));
        }));

        // The adapter goes away: the link fails, the top bar says so and a search runs again.
        ASSERT_EQ(sim.Command("unplug"), "ok");
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        EXPECT_TRUE(WaitOnUi([&] { return TopText(w) == Q(kNotConnected); }));
        auto* search = OnUi([] { return Modal<CScanningDlg>(); });
        ASSERT_TRUE(WaitOnUi(
            [&] { return search->Status()->text() == Q("Адаптер KX2207 не обнаружен!"); }));
        OnUi([&] { SaveScreen(&w, "main_window_link_lost"); });
        // Put back: the search sees the port come and ends by itself, with no click.
        ASSERT_EQ(sim.Command("plug"), "ok");
        EXPECT_TRUE(WaitOnUi([] { return ModalDialog() == nullptr; }));
        EXPECT_TRUE(WaitOnUi([&] { return TopText(w) != Q(kNotConnected); }));
        EXPECT_EQ(port.m_nThreads.load(), 2) << "working again";

        OnUi([&] { w.close(); });
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
        EXPECT_EQ(port.m_nThreads.load(), 0);
    });
}

// Working without the adapter, the top bar offers the search again; the adapter plugged in
// meanwhile is found with no click, the link polls it, and the journal says why the search
// ran.
TEST_F(MainWindowTest, WithoutTheAdapterItsPortAppearingStartsTheLink) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-later"));
    ASSERT_EQ(sim.Command("unplug"), "ok");
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        Open(w);
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        auto* search = OnUi([] { return Modal<CScanningDlg>(); });
        ASSERT_TRUE(WaitOnUi(
            [&] { return search->Status()->text() == Q("Адаптер KX2207 не обнаружен!"); }));
        OnUi([&] { QTest::mouseClick(search->WithoutAdapterButton(), Qt::LeftButton); });
        ASSERT_TRUE(WaitOnUi([] { return ModalDialog() == nullptr; }));
        QPushButton* again = OnUi([&] { return w.TopBar()->SearchAgainButton(); });
        EXPECT_TRUE(OnUi([&] { return again->isVisible(); }));
        EXPECT_EQ(OnUi([&] { return again->text(); }), Q("Искать адаптер (Alt+C)"));
        EXPECT_TRUE(OnUi([&] {
            return again->geometry().right() < w.TopBar()->width() &&
                   !again->geometry().intersects(
                       w.TopBar()->Status()->contentsRect().marginsRemoved(
                           w.TopBar()->Status()->contentsMargins()));
        })) << "the button covers the top bar's text";
        OnUi([&] { SaveScreen(&w, "main_window_without_adapter"); });

        ASSERT_EQ(sim.Command("plug"), "ok");
        EXPECT_TRUE(WaitOnUi([&] {
            return port.m_nThreads.load() == 2 && TopText(w) == Q("Карта не найдена");
        })) << TopText(w).toStdString();
        EXPECT_FALSE(OnUi([&] { return again->isVisible(); }));
        EXPECT_EQ(OnUi([] { return ModalDialog(); }), nullptr);

        ASSERT_TRUE(OnUi([&] { return w.Desk()->Journal()->Writer().Flush(5000); }));
        CJournalReader reader;
        std::u16string error;
        ASSERT_TRUE(reader.Open(JournalPathIn(g_Settings.dataFolder), error));
        JournalFilter started;
        started.kind = int(JournalKind::SearchStarted);
        std::vector<JournalRow> rows;
        ASSERT_TRUE(reader.Rows(started, 0, 10, rows, error));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().detail, u"без нажатия: появился порт " + Utf8ToUtf16(sim.Link()));
        reader.Close();

        OnUi([&] { w.close(); });
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
    });
}

// The program's own loop with dialogs stacked over the window: a client card's dialog over
// About, then the search over a check-card dialog after the adapter went away. Leaving that
// search with "Выход" ends every loop: the run returns 0 with the link stopped and nothing
// left on show.
TEST_F(MainWindowTest, ProgramEndsFromASearchStackedOverACheckCardDialog) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-stack"));
    CPort port;
    std::atomic<bool> driverDone{false};
    const auto steps = [&] {
        CMainWindow* w = nullptr;
        ASSERT_TRUE(WaitOnUi([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<CMainWindow*>(top))
                    w = m;
            return w != nullptr && TopText(*w) == Q("Карта не найдена");
        }));
        OnUi([&] { QApplication::setActiveWindow(w); });
        OnUi([&] { QTest::keyClick(w, Qt::Key_F1); }); // F1 alone, as well as Alt+F1
        ASSERT_TRUE(WaitOnUi([] { return Modal<CAboutDlg>() != nullptr; }));
        QWidget* about = OnUi([] { return static_cast<QWidget*>(Modal<CAboutDlg>()); });

        // 40009 while About is open: the check-card dialog comes over it and goes again.
        ASSERT_EQ(sim.Command("client 17 1 0 3"), "ok");
        ASSERT_TRUE(WaitOnUi([] { return Modal<CCheckCardDlg>() != nullptr; }));
        EXPECT_TRUE(OnUi([&] { return about->isVisible(); }));
        ASSERT_EQ(sim.Command("none"), "ok");
        EXPECT_TRUE(WaitOnUi([&] { return ModalDialog() == about; }));
        Click(about, 1);
        EXPECT_TRUE(WaitOnUi([] { return ModalDialog() == nullptr; }));

        // The link fails under a check-card dialog: the search opens over it.
        ASSERT_EQ(sim.Command("client 17 1 0 3"), "ok");
        ASSERT_TRUE(WaitOnUi([] { return Modal<CCheckCardDlg>() != nullptr; }));
        ASSERT_EQ(sim.Command("unplug"), "ok");
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        auto* search = OnUi([] { return Modal<CScanningDlg>(); });
        ASSERT_TRUE(WaitOnUi(
            [&] { return search->Status()->text() == Q("Адаптер KX2207 не обнаружен!"); }));
        EXPECT_TRUE(OnUi([&] { return w->CardDialogs()->OpenDialog() != nullptr; }));
        OnUi([&] { SaveScreen(search, "search_over_check_card"); });
        Click(search, 2);
        driverDone = true;
    };
    std::thread driver([&] {
        steps();
        if (!driverDone) // a failed step must not leave the run waiting for the user
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); });
    });
    const int code = RunMainWindow(port);
    driver.join();
    EXPECT_TRUE(driverDone.load());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(port.m_nThreads.load(), 0);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->metaObject()->className();
}

// What the operator does to the traffic monitor, through the window system as a real click
// and key would come (a window blocked by a modal dialog drops them): a click into the
// horizontal scroll bar's arrow scrolls the list; Esc hides the monitor.
bool ScrollMonitor(CMonitorDlg* monitor) {
    QScrollBar* bar = monitor->List()->horizontalScrollBar();
    if (!bar->isVisible() || bar->maximum() == 0)
        return false;
    bar->setValue(0);
    // The arrow at the bar's right end.
    const QPoint at =
        bar->mapTo(monitor, QPoint(bar->width() - bar->height() / 2, bar->height() / 2));
    QTest::mouseClick(monitor->windowHandle(), Qt::LeftButton, {}, at);
    return bar->value() > 0;
}

bool HideMonitor(CMonitorDlg* monitor) {
    QTest::keyClick(monitor->windowHandle(), Qt::Key_Escape);
    return !monitor->isVisible();
}

// The top-level windows on show, painted in their places and in stacking order (the newest
// over the older ones), as a desktop picture shows them.
QImage Desktop(const std::vector<QWidget*>& windows) {
    QRect all;
    for (QWidget* w : windows)
        all |= w->frameGeometry();
    QImage image(all.size(), QImage::Format_RGB32);
    image.fill(QColor(0, 96, 128));
    QPainter painter(&image);
    for (QWidget* w : windows)
        painter.drawPixmap(w->geometry().topLeft() - all.topLeft(), w->grab());
    return image;
}

// The traffic monitor stays usable under every dialog of the main window: it can be scrolled
// and hidden while About, a check-card dialog or the search is open, as the main window under
// them cannot be used. Two quick Alt+F1 open one About box.
TEST_F(MainWindowTest, MonitorStaysUsableUnderTheWindowsDialogs) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-monitor"));
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        Open(w);
        ASSERT_TRUE(WaitOnUi([&] { return TopText(w) == Q("Карта не найдена"); }));
        CMonitorDlg* monitor = w.Monitor();
        const auto showMonitor = [&] {
            OnUi([&] { QApplication::setActiveWindow(&w); });
            Keys(&w, Qt::Key_M);
            ASSERT_TRUE(WaitOnUi([&] { return monitor->isVisible(); }));
            ASSERT_TRUE(WaitOnUi([&] { return monitor->List()->topLevelItemCount() >= 2; }));
            // A long frame, wider than the window: the list scrolls sideways to its end.
            const std::vector<uint8_t> frame(200, 0xAB);
            monitor->Record(true, frame.data(), static_cast<int>(frame.size()));
            ASSERT_TRUE(
                WaitOnUi([&] { return monitor->List()->horizontalScrollBar()->maximum() > 0; }));
        };
        const auto useMonitorUnder = [&](QWidget* dialog, const char* what) {
            SCOPED_TRACE(what);
            EXPECT_EQ(OnUi([] { return ModalDialog(); }), dialog);
            EXPECT_TRUE(OnUi([&] { return ScrollMonitor(monitor); })) << "the monitor scrolls";
            EXPECT_TRUE(OnUi([&] { return HideMonitor(monitor); })) << "Esc hides it";
            // The main window under the dialog takes no keys: Alt+M does not bring it back.
            Keys(&w, Qt::Key_M);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(OnUi([&] { return monitor->isVisible(); }));
        };

        // About, asked for twice in a row: one box.
        showMonitor();
        OnUi([&] {
            QApplication::setActiveWindow(&w);
            QTest::keyClick(&w, Qt::Key_F1, Qt::AltModifier);
            QTest::keyClick(&w, Qt::Key_F1, Qt::AltModifier);
        });
        ASSERT_TRUE(WaitOnUi([] { return Modal<CAboutDlg>() != nullptr; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QWidget* about = OnUi([] { return static_cast<QWidget*>(Modal<CAboutDlg>()); });
        useMonitorUnder(about, "About");
        Click(about, 1);
        EXPECT_TRUE(WaitOnUi([] { return ModalDialog() == nullptr; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(OnUi([] { return ModalDialog(); }), nullptr) << "a second About box followed";

        // A client card's dialog.
        showMonitor();
        ASSERT_EQ(sim.Command("client 17 1 0 3"), "ok");
        ASSERT_TRUE(WaitOnUi([] { return Modal<CCheckCardDlg>() != nullptr; }));
        useMonitorUnder(OnUi([] { return ModalDialog(); }), "check-card dialog");
        ASSERT_EQ(sim.Command("none"), "ok");
        EXPECT_TRUE(WaitOnUi([] { return ModalDialog() == nullptr; }));

        // The adapter goes away: the search, which may retry for a long time.
        showMonitor();
        ASSERT_EQ(sim.Command("unplug"), "ok");
        ASSERT_TRUE(WaitOnUi([] { return Modal<CScanningDlg>() != nullptr; }));
        auto* search = OnUi([] { return Modal<CScanningDlg>(); });
        ASSERT_TRUE(WaitOnUi(
            [&] { return search->Status()->text() == Q("Адаптер KX2207 не обнаружен!"); }));
        useMonitorUnder(search, "search");

        // A picture of the monitor shown again over the search dialog, as the desk shows it.
        OnUi([&] {
            monitor->show();
            monitor->List()->horizontalScrollBar()->setValue(0);
            monitor->move(search->geometry().bottomLeft() + QPoint(140, -40));
            QApplication::processEvents();
            Desktop({&w, search, monitor})
                .save(QStringLiteral(KEYVANE_SCREENS_DIR) +
                      QStringLiteral("/monitor_over_search.png"));
        });
        EXPECT_TRUE(OnUi([&] { return ScrollMonitor(monitor); }));
        Click(search, 2);
        EXPECT_TRUE(WaitOnUi([this] { return m_closed.load(); }));
    });
}

} // namespace
