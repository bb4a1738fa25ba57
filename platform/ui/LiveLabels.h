#pragma once

class QLabel;
class QString;

namespace platform {

// Labels whose text is news to the operator (a result, a balance, a count,
// a run's progress) carry the dynamic property "liveText" in their form.
// Assistive technology hears such a label by its text alone: no fixed
// accessible name hides what it shows, an empty one says nothing (rather
// than the caption of the box around it, Qt's fallback), its role is in its
// accessible description, and Qt announces each change of its text as a
// change of its name. Call before the first window is built; calling again
// does nothing.
void hearLiveLabelsByTheirText();

// A live label's new text, and what it says when its text alone does not
// tell all (a run's progress that does not fit the label), heard in place
// of its text; empty: it says its text. A change of either is announced
// once, as one change of its name.
void setLiveText(QLabel *label, const QString &text, const QString &spoken);

} // namespace platform
