/*
 * Loads Qt's qt_ja catalogue from Qt's translations folder into a translator parented to the
 * application instance.
 */
#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quillaro {

QTranslator* installQtJapaneseTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt_ja" gathers the catalogues of Qt's modules.
    if (!translator->load(QStringLiteral("qt_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Never installed, so it is freed at once.
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace quillaro
