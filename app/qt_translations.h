#pragma once
// The toolkit's own texts (the buttons of its message boxes, its context menus) in Russian,
// as the rest of the program, whatever the locale of the desk.

// True when the toolkit's Russian translations were found and installed; they stay installed
// for the rest of the run.
bool InstallQtTranslations();
