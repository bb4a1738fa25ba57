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

#include <algorithm>
#include <deque>
#include <exception>

namespace platform {
namespace {

// Every box shown, for developers and for scripts that drive a program
// (off unless QT_LOGGING_RULES="suite.boxes.info=true").
Q_LOGGING_CATEGORY(lcBoxes, "suite.boxes", QtWarningMsg)

QString oneLine(const QString &text)
{
    return QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

void centreOnScreen(QWidget *box)
{
    box->adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
    }
}

// Shows a dialog that stops input to every window while it is open,
// without an event loop of its own; it deletes itself once closed.
void showModal(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    centreOnScreen(dialog);
    dialog->show();
}

QMessageBox *messageBox(QWidget *parent, QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, QCoreApplication::applicationName(), text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text, std::function<void()> closed)
{
    qCInfo(lcBoxes).noquote() << (icon == QMessageBox::Critical ? "error box:" : "information box:") << oneLine(text);
    QMessageBox *box = messageBox(parent, icon, text, QMessageBox::Ok);
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] { closed(); });
    showModal(box);
}

class RealDialogs : public Dialogs
{
public:
    void information(QWidget *parent, const QString &text, std::function<void()> closed) override
    {
        showBox(parent, QMessageBox::NoIcon, text, std::move(closed));
    }

    void error(QWidget *parent, const QString &text, std::function<void()> closed) override
    {
        showBox(parent, QMessageBox::Critical, text, std::move(closed));
    }

    void question(QWidget *parent, const QString &text, std::function<void(bool)> answered) override
    {
        qCInfo(lcBoxes).noquote() << "question box:" << text;
        QMessageBox *box = messageBox(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
        QObject::connect(box, &QDialog::finished, box, [box, answered = std::move(answered)] {
            answered(box->clickedButton() == box->button(QMessageBox::Yes));
        });
        showModal(box);
    }

    void choose(QWidget *parent, const QString &text, const std::vector<Choice> &offered,
                std::function<void(Choice)> answered) override
    {
        qCInfo(lcBoxes).noquote() << "choice box:" << oneLine(text);
        QMessageBox *box = messageBox(parent, QMessageBox::Question, text, QMessageBox::NoButton);
        const struct
        {
            Choice choice;
            QMessageBox::StandardButton button;
            const char16_t *label;
        } kinds[] = {{Choice::Yes, QMessageBox::Yes, u"是"},
                     {Choice::No, QMessageBox::No, u"否"},
                     {Choice::Cancel, QMessageBox::Cancel, u"取消"}};
        for (const auto &kind : kinds) {
            if (std::find(offered.begin(), offered.end(), kind.choice) != offered.end())
                box->addButton(kind.button)->setText(QString::fromUtf16(kind.label));
        }
        if (!box->button(QMessageBox::Cancel))
            box->addButton(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box->setDefaultButton(QMessageBox::Cancel);
        box->setEscapeButton(QMessageBox::Cancel);
        QObject::connect(box, &QDialog::finished, box, [box, answered = std::move(answered)] {
            QAbstractButton *clicked = box->clickedButton();
            if (clicked && clicked == box->button(QMessageBox::Yes))
                answered(Choice::Yes);
            else if (clicked && clicked == box->button(QMessageBox::No))
                answered(Choice::No);
            else
                answered(Choice::Cancel);
        });
        showModal(box);
    }

    void openFile(QWidget *parent, const QString &filter, const QString &selectFile, const QString &folder,
                  std::function<void(std::optional<QString>)> chosen) override
    {
        // A typed file name need not exist; the dialog stays resizable.
        auto *dialog = new QFileDialog(parent);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(filter);
        dialog->setSizeGripEnabled(true);
        // Qt's own dialog: the same on every desktop, and one a script can drive.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        if (!selectFile.isEmpty())
            dialog->selectFile(selectFile);
        else if (!folder.isEmpty())
            dialog->setDirectory(folder);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
            if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
                chosen(std::nullopt);
            else
                chosen(QDir::toNativeSeparators(dialog->selectedFiles().constFirst()));
        });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }

    void credentials(QWidget *parent, const QString &prompt, std::function<void(std::optional<Credentials>)> given) override
    {
        auto *dialog = new QDialog(parent);
        dialog->setWindowTitle(QCoreApplication::applicationName());
        auto *layout = new QFormLayout(dialog);
        auto *text = new QLabel(prompt, dialog);
        text->setWordWrap(true);
        layout->addRow(text);
        auto *user = new QLineEdit(dialog);
        auto *password = new QLineEdit(dialog);
        password->setEchoMode(QLineEdit::Password);
        layout->addRow(QStringLiteral("用户名:"), user);
        layout->addRow(QStringLiteral("密码:"), password);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addRow(buttons);
        QObject::connect(dialog, &QDialog::finished, dialog, [user, password, given = std::move(given)](int result) {
            if (result != QDialog::Accepted)
                given(std::nullopt);
            else
                given(Credentials{user->text(), password->text()});
        });
        showModal(dialog);
    }
};

Dialogs *&installed()
{
    static Dialogs *current = nullptr;
    return current;
}

// The boxes that came due, one open at a time. `open` opens a box and
// calls `done` once it is closed (the continuation with the answer has run
// by then).
struct Due
{
    QPointer<QWidget> parent;
    bool hasParent = false;
    std::function<void(QWidget *parent, std::function<void()> done)> open;
};

struct BoxQueue
{
    std::deque<Due> due;
    int open = 0; // the open box's number; 0: none is open
    int opened = 0;
    QMetaObject::Connection parentGone; // of the open box's parent
    bool pumping = false;
};

BoxQueue &boxes()
{
    static BoxQueue queue;
    return queue;
}

void pump();

// The box `number` is closed, or its window is gone with it (a box does
// not outlive its parent): the next one may open.
void closed(int number)
{
    if (boxes().open != number)
        return;
    boxes().open = 0;
    QObject::disconnect(boxes().parentGone);
    pump();
}

// Opens the next box once none is open. A stand-in's box closes within
// open(): the loop then goes on with the next; a real one's closes later,
// and its end pumps again.
void pump()
{
    BoxQueue &q = boxes();
    if (q.pumping)
        return;
    q.pumping = true;
    while (q.open == 0 && !q.due.empty()) {
        Due next = std::move(q.due.front());
        q.due.pop_front();
        if (next.hasParent && !next.parent)
            continue; // its window is gone
        const int number = ++q.opened;
        q.open = number;
        if (next.parent)
            q.parentGone = QObject::connect(next.parent.data(), &QObject::destroyed, [number] { closed(number); });
        next.open(next.parent.data(), [number] { closed(number); });
    }
    q.pumping = false;
}

// How a box hands back its answer: `close(continuation)` runs the
// continuation (unless the parent is gone meanwhile), then the next box.
using Close = std::function<void(std::function<void()> continuation)>;

// Queues a box that `show` opens on the parent and ends with `close`.
void enqueue(QWidget *parent, std::function<void(QWidget *parent, Close close)> show)
{
    Due due;
    due.parent = parent;
    due.hasParent = parent != nullptr;
    due.open = [show = std::move(show), guard = QPointer<QWidget>(parent),
                hasParent = parent != nullptr](QWidget *parentNow, std::function<void()> done) {
        show(parentNow, [guard, hasParent, done](std::function<void()> continuation) {
            // The continuation first, then the next box: a continuation
            // that asks again comes before what waits.
            if (!hasParent || guard)
                continuation();
            done();
        });
    };
    boxes().due.push_back(std::move(due));
    pump();
}

} // namespace

Dialogs &dialogs()
{
    static RealDialogs real;
    return installed() ? *installed() : real;
}

void setDialogsForTesting(Dialogs *replacement)
{
    installed() = replacement;
}

bool boxesPending()
{
    return boxes().open != 0 || !boxes().due.empty();
}

void showInformationBox(QWidget *parent, const QString &text, std::function<void()> then)
{
    enqueue(parent, [text, then](QWidget *p, Close close) {
        dialogs().information(p, text, [close, then] {
            close([then] {
                if (then)
                    then();
            });
        });
    });
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(QWidget *parent, const QString &message, std::function<void()> then)
{
    enqueue(parent, [text = errorBoxText(message), then](QWidget *p, Close close) {
        dialogs().error(p, text, [close, then] {
            close([then] {
                if (then)
                    then();
            });
        });
    });
}

void askQuestion(QWidget *parent, const QString &text, std::function<void(bool)> answered)
{
    enqueue(parent, [text, answered](QWidget *p, Close close) {
        dialogs().question(p, text, [close, answered](bool yes) { close([answered, yes] { answered(yes); }); });
    });
}

void askChoice(QWidget *parent, const QString &text, const std::vector<Choice> &offered, std::function<void(Choice)> answered)
{
    enqueue(parent, [text, offered, answered](QWidget *p, Close close) {
        dialogs().choose(p, text, offered, [close, answered](Choice choice) { close([answered, choice] { answered(choice); }); });
    });
}

void chooseFile(QWidget *parent, const QString &filter, const QString &selectFile, const QString &folder,
                std::function<void(std::optional<QString>)> chosen)
{
    enqueue(parent, [filter, selectFile, folder, chosen](QWidget *p, Close close) {
        dialogs().openFile(p, filter, selectFile, folder,
                           [close, chosen](std::optional<QString> file) { close([chosen, file] { chosen(file); }); });
    });
}

void askCredentials(QWidget *parent, const QString &prompt, std::function<void(std::optional<Credentials>)> given)
{
    enqueue(parent, [prompt, given](QWidget *p, Close close) {
        dialogs().credentials(p, prompt,
                              [close, given](std::optional<Credentials> answer) { close([given, answer] { given(answer); }); });
    });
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
