#include "app/qt_translations.h"

#include "res/ui/ui_text.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>

namespace {

// The toolkit's translation leaves "OK" in Latin letters; the desk's programs write it "ОК".
class CyrillicOk : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override {
        return source && std::strcmp(source, "OK") == 0 ? UiText(IDS_APP_OK) : QString();
    }
};

} // namespace

bool InstallQtTranslations() {
    static bool installed = false;
    if (installed)
        return true;
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (!texts->load(QStringLiteral("qtbase_ru"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return false;
    }
    QCoreApplication::installTranslator(texts);
    // Installed last, asked first.
    QCoreApplication::installTranslator(new CyrillicOk(QCoreApplication::instance()));
    installed = true;
    return true;
}
