#include "platform/core/ProcessEnd.h"
#include "platform/core/ProgramFolder.h"
#include "platform/ui/ApplicationSetup.h"
#include "settings-tool/UntVindle.h"

#include <QApplication>

namespace {

int runVindle(int argc, char *argv[])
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

} // namespace

int main(int argc, char *argv[])
{
    // The window and the application object are gone first.
    return platform::endProcess(runVindle(argc, argv));
}
