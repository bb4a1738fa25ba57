#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

// What a screen reader or a black-box tool finds for a control: its
// accessible name or description as the accessibility interface reports it.
inline QString accessibleText(QWidget *widget, QAccessible::Text kind)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(kind) : QString();
}

// The controls of a window without an accessible name or description:
// every button, edit and tab control, and the other widgets named (labels
// whose text or picture the program sets).
inline QStringList controlsWithoutAccessibleTexts(QWidget *window, const QStringList &alsoNamed)
{
    QStringList missing;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
            || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTabWidget *>(w) || alsoNamed.contains(w->objectName());
        // Qt's own parts (a tab bar's scroll buttons) are not the form's.
        if (!control || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))
            || qobject_cast<QTabBar *>(w->parentWidget()))
            continue;
        if (accessibleText(w, QAccessible::Name).isEmpty() || accessibleText(w, QAccessible::Description).isEmpty())
            missing << w->objectName();
    }
    return missing;
}
