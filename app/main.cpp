// The program's entry: the command line (on Linux --version and --help answer without a
// display; on Windows in a box), the data folder and settings, the single-instance rule, the
// main window and its message loop. The toolkit gets no option from the command line.
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/qt_translations.h"
#include "app/startup/command_line.h"
#include "app/startup/startup.h"
#include "common/trace.h"
#include "link/port.h"
#include "platform/instance_call.h"
#include "platform/program_arguments.h"
#include "platform/session_end.h"
#include "res/ui/dialog_builder.h"
#include "res/ui/pictures.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(platform::ProgramArguments(argc, argv));
    if (line.action != CommandLine::Run) {
        std::fputs(line.output.c_str(), stdout);
        std::fflush(nullptr);
        if (kNativeCommandLineStyle == CommandLineStyle::Console)
            return line.exitCode;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    if (line.action != CommandLine::Run) {
        // A program without a console: the answer is seen only in a box.
        InstallQtTranslations();
        QApplication::setWindowIcon(ProgramIcon());
        // The help's lines and columns are laid out for a fixed-width font.
        const QString text = QString::fromUtf8(line.output).trimmed();
        ShowInfoBox(nullptr, line.action == CommandLine::Help
                                 ? QStringLiteral("<pre>%1</pre>").arg(text.toHtmlEscaped())
                                 : text);
        return line.exitCode;
    }
    for (const std::string& word : line.ignored)
        Trace(IgnoredArgumentLine(word));
    InstallQtTranslations();
    InstallUiFonts();
    QApplication::setWindowIcon(ProgramIcon());
    SetMessageBoxHandler(&StartupMessageBox);
    // An event of the link that cannot be made is reported in an error box, too.
    CPort::SetErrorBoxHook(
        [](const char16_t* text) { StartupMessageBox(text ? text : u"", u"Keyvane"); });

    // A signal or the end of the session closes the window as its close box does, and ends
    // a box of the start that nobody would answer.
    platform::StartSessionEndWatch(&RequestSessionEnd);
    char16_t error[kFolderErrorSize] = {};
    if (PrepareDataFolder(error) != 0) {
        // The box stays short; the folder and its error code go to the debug output.
        if (error[0])
            Trace(error);
        ShowResourceMessage(176, 101);
    }

    int exitCode = 0;
    if (!SessionEndedBeforeWindow() && CheckSingleInstance()) {
        CPort port; // the one link object of the run
        // A second start brings this copy's window to the front.
        platform::InstanceCallListener calls;
        calls.Start(kInstanceName, &RequestWindowToFront);
        exitCode = RunMainWindow(port);
        calls.Stop();
        ReleaseSingleInstance();
    }
    // Done first: on Windows the watch's thread may be holding the session's end for us.
    platform::SessionEndDone();
    platform::StopSessionEndWatch();
    return exitCode;
}
