#include "platform/ui/Dialogs.h"

#include "platform/core/Failure.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <exception>
#include <vector>

namespace platform {
namespace {

// Every box shown, for developers and for scripts that drive a program
// (off unless QT_LOGGING_RULES="suite.boxes.info=true").
Q_LOGGING_CATEGORY(lcBoxes, "suite.boxes", QtWarningMsg)

void centreOnScreen(QWidget *box)
{
    box->adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
    }
}

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    qCInfo(lcBoxes).noquote() << (icon == QMessageBox::Critical ? "error box:" : "information box:")
                              << QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    centreOnScreen(&box);
    box.exec();
}

class RealDialogs : public Dialogs
{
public:
    void information(QWidget *parent, const QString &text) override { showBox(parent, QMessageBox::NoIcon, text); }

    void error(QWidget *parent, const QString &text) override { showBox(parent, QMessageBox::Critical, text); }

    bool question(QWidget *parent, const QString &text) override
    {
        qCInfo(lcBoxes).noquote() << "question box:" << text;
        QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        centreOnScreen(&box);
        return box.exec() == QMessageBox::Yes;
    }

    Choice choose(QWidget *parent, const QString &text) override
    {
        qCInfo(lcBoxes).noquote() << "choice box:" << QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), text,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        centreOnScreen(&box);
        switch (box.exec()) {
        case QMessageBox::Yes: return Choice::Yes;
        case QMessageBox::No: return Choice::No;
        default: return Choice::Cancel;
        }
    }

    std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &selectFile,
                                    const QString &folder) override
    {
        // A typed file name need not exist; the dialog stays resizable.
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(filter);
        dialog.setSizeGripEnabled(true);
        // Qt's own dialog: the same on every desktop, and one a script can drive.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (!selectFile.isEmpty())
            dialog.selectFile(selectFile);
        else if (!folder.isEmpty())
            dialog.setDirectory(folder);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    }

    std::optional<std::pair<QString, QString>> credentials(QWidget *parent, const QString &prompt) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(QCoreApplication::applicationName());
        auto *layout = new QFormLayout(&dialog);
        auto *text = new QLabel(prompt, &dialog);
        text->setWordWrap(true);
        layout->addRow(text);
        auto *user = new QLineEdit(&dialog);
        auto *password = new QLineEdit(&dialog);
        password->setEchoMode(QLineEdit::Password);
        layout->addRow(QStringLiteral("用户名:"), user);
        layout->addRow(QStringLiteral("密码:"), password);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addRow(buttons);
        centreOnScreen(&dialog);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return std::make_pair(user->text(), password->text());
    }
};

Dialogs *&installed()
{
    static Dialogs *current = nullptr;
    return current;
}

// Boxes open now (they nest: a box shows its own event loop), and what
// waits for the last one to close.
int &openBoxes()
{
    static int count = 0;
    return count;
}

struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> show;
};

std::vector<Waiting> &waiting()
{
    static std::vector<Waiting> queue;
    return queue;
}

// Once the last box has closed: the first waiting box shows, and the rest
// wait for it in turn.
void showWaiting()
{
    while (!waiting().empty() && openBoxes() == 0) {
        Waiting next = std::move(waiting().front());
        waiting().erase(waiting().begin());
        if (next.context)
            next.show();
    }
}

} // namespace

OpenBox::OpenBox()
{
    ++openBoxes();
}

OpenBox::~OpenBox()
{
    if (--openBoxes() == 0 && !waiting().empty()) {
        // After the box's own event loop has unwound.
        QTimer::singleShot(0, [] { showWaiting(); });
    }
}

void whenNoBoxIsOpen(QObject *context, std::function<void()> show)
{
    if (openBoxes() == 0 && waiting().empty()) {
        show();
        return;
    }
    waiting().push_back({context, std::move(show)});
}

Dialogs &dialogs()
{
    static RealDialogs real;
    return installed() ? *installed() : real;
}

void setDialogsForTesting(Dialogs *replacement)
{
    installed() = replacement;
}

void showInformationBox(QWidget *parent, const QString &text)
{
    const OpenBox open;
    dialogs().information(parent, text);
}

bool askQuestion(QWidget *parent, const QString &text)
{
    const OpenBox open;
    return dialogs().question(parent, text);
}

Choice askChoice(QWidget *parent, const QString &text)
{
    const OpenBox open;
    return dialogs().choose(parent, text);
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(QWidget *parent, const QString &message)
{
    const OpenBox open;
    dialogs().error(parent, errorBoxText(message));
}

void runGuarded(QWidget *parent, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const SilentAbort &) {
        // Ends the handler without a message.
    } catch (const Failure &failure) {
        showErrorBox(parent, failure.message());
    } catch (const std::exception &e) {
        showErrorBox(parent, failureText(e));
    }
}

} // namespace platform
