#include "platform/ui/ApplicationSetup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

namespace platform {
namespace {

// The design fonts "宋体" (SimSun) and "MS Sans Serif" are Windows fonts.
// Elsewhere one CJK font draws both Latin and Chinese text, so metrics stay
// alike across the window; the substitution is the program's own and changes
// nothing on the system.
void substituteDesignFonts()
{
    const QStringList cjk = {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                             QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), cjk);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), cjk);
}

// The operator works on a Chinese system: Qt's own texts (the OK button, the
// file dialog) appear in Chinese whatever the locale of the session is.
void loadChineseQtTexts(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void setUpApplication(QApplication &app, const QString &title)
{
    QCoreApplication::setApplicationName(title);
    // The windows were designed with the classic Windows look: group titles
    // on the frame line, raised buttons.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
    substituteDesignFonts();
    loadChineseQtTexts(app);
}

} // namespace platform
