// The program's entry: the data folder and settings, the single-instance rule, the main
// window and its message loop. No command line is read.
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/startup/startup.h"
#include "common/trace.h"
#include "link/port.h"
#include "res/ui/dialog_builder.h"
#include "res/ui/pictures.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's own texts (the buttons of its boxes) in Russian, as the rest of the program, where
    // Qt's translations are installed (beside the program on Windows).
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), u"qtbase"_qs, u"_"_qs,
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    InstallUiFonts();
    QApplication::setWindowIcon(ProgramIcon());
    SetMessageBoxHandler(&StartupMessageBox);
    // An event of the link that cannot be made is reported in an error box, too.
    CPort::SetErrorBoxHook(
        [](const char16_t* text) { StartupMessageBox(text ? text : u"", u"Keyvane"); });

    char16_t error[kFolderErrorSize] = {};
    if (PrepareDataFolder(error) != 0) {
        // The box stays short; the folder and its error code go to the debug output.
        if (error[0])
            Trace(error);
        ShowResourceMessage(176, 101);
    }

    int exitCode = 0;
    if (CheckSingleInstance()) {
        CPort port; // the one link object of the run
        exitCode = RunMainWindow(port);
        ReleaseSingleInstance();
    }
    return exitCode;
}
