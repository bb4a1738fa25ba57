#pragma once

#include <QString>

class QApplication;

namespace platform {

// What the application object does before the first window: the title that
// captions every box, Chinese texts for Qt's own dialogs, and the design
// fonts mapped onto fonts that exist here.
void setUpApplication(QApplication &app, const QString &title);

} // namespace platform
