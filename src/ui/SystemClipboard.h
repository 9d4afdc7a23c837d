#pragma once

// The system clipboard as the application's models use it.

namespace quillaro {

// Makes the timeline's chord copy put its payload text on the system
// clipboard (replacing what was there).
void installSystemClipboardWriter();

} // namespace quillaro
