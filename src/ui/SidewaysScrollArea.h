#pragma once

// A row that never wraps, in a scroll area that moves it sideways only: the
// style's standard scroll bar stands below the row while the row does not
// fit, and the widget that holds the area grows by that bar meanwhile, so
// the bar covers nothing.

class QScrollArea;
class QWidget;

namespace quillaro {

// The area around `row` (which it takes), transparent and without a frame.
// `sized` (the area itself when null) is kept as high as `rowHeight`, plus
// the scroll bar's height while the bar shows.
QScrollArea* makeSidewaysScrollArea(QWidget* row, int rowHeight, QWidget* sized = nullptr);

} // namespace quillaro
