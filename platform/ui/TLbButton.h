#pragma once

#include <QPushButton>

namespace platform {

// The flat button of both programs' forms: silver face, thin frame, sunken
// while pressed. A real push button, so keyboard, screen readers and test
// tools treat it as one; its accessible name is its caption.
class TLbButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TLbButton(QWidget *parent = nullptr);
};

} // namespace platform
