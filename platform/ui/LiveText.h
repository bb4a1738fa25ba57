#pragma once

#include <QAccessible>
#include <QLabel>

namespace platform {

// Shows a new text in a label whose text is news to the operator (a
// result, a balance, a count, a run's progress). Such a label has no fixed
// accessible name: its text is its name, and its role is in its accessible
// description. Assistive technology is told that the name changed, which
// Qt does not do for a label by itself.
inline void setLiveText(QLabel *label, const QString &text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

} // namespace platform
