#pragma once

#include "platform/ui/Dialogs.h"

#include <QAbstractButton>

namespace platform {

// Binds a window's handler to a button's click through the one failure
// route: a failure the handler throws reaches the error box.
template<typename Window> void bindClick(QAbstractButton *button, Window *window, void (Window::*handler)())
{
    QObject::connect(button, &QAbstractButton::clicked, window,
                     [window, handler] { runGuarded(window, [window, handler] { (window->*handler)(); }); });
}

} // namespace platform
