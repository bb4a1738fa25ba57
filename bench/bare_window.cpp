// The peer of the start-up benchmark: a bare Qt window of Ostrel's size,
// shown the same way (one QWidget, the classic style), and nothing else.
// With --chinese-label it is set up as the suite's programs are (fonts, Qt's
// Chinese texts) and shows one label in the windows' Chinese font, which
// tells what drawing the first Chinese text costs.

#include "platform/ui/ApplicationSetup.h"

#include <QApplication>
#include <QLabel>
#include <QStyleFactory>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare-window"));
    window.resize(341, 427);
    window.move(314, 118);
    if (app.arguments().contains(QStringLiteral("--chinese-label"))) {
        platform::setUpApplication(app, QStringLiteral("bare-window"));
        auto *label = new QLabel(QStringLiteral("短信群发 手机号码 短信内容 发送"), &window);
        label->setFont(QFont(QStringLiteral("宋体"), 9));
    }
    window.show();
    return app.exec();
}
