#pragma once

namespace quillaro {

// Loads Qt's own Japanese texts (standard buttons, file panels, message
// boxes), so the dialogs Qt draws speak the window's language. Once per
// process; returns whether Qt's base translation was found.
bool installQtJapaneseTranslations();

} // namespace quillaro
