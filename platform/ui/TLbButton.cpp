#include "platform/ui/TLbButton.h"

namespace platform {

TLbButton::TLbButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(true);
    setStyleSheet(QStringLiteral("QPushButton { background-color: silver; border: 1px solid gray; }"
                                 " QPushButton:hover { border-color: white; }"
                                 " QPushButton:pressed { border-style: inset; }"));
}

} // namespace platform
