#include "platform/ui/EditStart.h"

#include <QEvent>
#include <QLineEdit>

namespace platform {
namespace {

class ShowStartWhenLeft : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut) {
            if (auto *edit = qobject_cast<QLineEdit *>(watched))
                edit->setCursorPosition(0); // the edit scrolls to show it
        }
        return false;
    }
};

} // namespace

void showEditsFromTheirStartWhenLeft(QWidget *window)
{
    auto *filter = new ShowStartWhenLeft(window);
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        edit->installEventFilter(filter);
}

void showEditsFromTheirStart(QWidget *window)
{
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        if (!edit->hasFocus())
            edit->setCursorPosition(0);
    }
}

} // namespace platform
