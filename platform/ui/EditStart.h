#pragma once

class QWidget;

namespace platform {

// A single-line edit whose text is longer than the edit shows its end
// while the cursor is there. Once such an edit loses the focus it shows
// its text from the first character again, as a form is read. Covers every
// line edit inside `window`; call once its controls are built.
void showEditsFromTheirStartWhenLeft(QWidget *window);

// Shows every line edit of `window` that has not the focus from its first
// character (after the program filled them).
void showEditsFromTheirStart(QWidget *window);

} // namespace platform
