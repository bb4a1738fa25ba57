// The peer of the start-up benchmark: a bare Qt window of Ostrel's size,
// shown the same way (one QWidget, the classic style), and nothing else.

#include <QApplication>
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
    window.show();
    return app.exec();
}
