#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quillaro {

bool installQtJapaneseTranslations()
{
    static const bool installed = [] {
        auto* translator = new QTranslator(QCoreApplication::instance());
        // "qt_ja" names the base module's catalogue among Qt's installed ones.
        if (!translator->load(QStringLiteral("qt_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete translator;
            return false;
        }
        QCoreApplication::installTranslator(translator);
        return true;
    }();
    return installed;
}

} // namespace quillaro
