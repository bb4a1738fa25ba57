/*
 * Prepares the application and its data folder, then shows the settings window and runs the event
 * loop. The folder comes before the window, because showing the window already reads the settings.
 */
#include "platform/core/ProgramFolder.h"
#include "platform/ui/ApplicationSetup.h"
#include "settings-tool/UntVindle.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::setUpApplication(app, QStringLiteral("软件信息设置"));
    // Settings and pictures go where this operator may write.
    platform::prepareDataFolder();
    TFomVindle FomVindle;
    FomVindle.setObjectName(QStringLiteral("FomVindle"));
    FomVindle.show();
    app.exec();
    return 0;
}
