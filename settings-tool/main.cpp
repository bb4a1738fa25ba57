#include "platform/ui/ApplicationSetup.h"
#include "settings-tool/UntVindle.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::setUpApplication(app, QStringLiteral("软件信息设置"));
    TFomVindle FomVindle;
    FomVindle.setObjectName(QStringLiteral("FomVindle"));
    FomVindle.show();
    app.exec();
    return 0;
}
