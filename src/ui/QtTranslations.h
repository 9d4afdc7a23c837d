#pragma once

class QTranslator;

namespace quillaro {

// Loads Qt's own Japanese texts (standard buttons, file panels, message
// boxes) into the application, so the dialogs Qt draws speak the window's
// language. Returns the installed translator (owned by the application), or
// none when Qt's translations are not installed.
QTranslator* installQtJapaneseTranslations();

} // namespace quillaro
