#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace platform {

// An answer of the question box with 是, 否 and 取消.
enum class Choice { Yes, No, Cancel };

using Credentials = std::pair<QString, QString>; // user name, password

// Every modal box and file dialog of the programs goes through this one seam,
// so that a test can answer them in advance instead of blocking on them.
//
// None of them waits: each opens its box and returns, and its continuation
// runs once the operator has closed it, on the window's thread. No box runs
// an event loop of its own, so no handler or call's continuation ever runs
// inside another. A stand-in that answers in advance may run the
// continuation before it returns.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // The information box: no icon, one OK button, centred on the screen.
    virtual void information(QWidget *parent, const QString &text, std::function<void()> closed) = 0;
    // The error box: error icon, one OK button; `text` is already complete.
    virtual void error(QWidget *parent, const QString &text, std::function<void()> closed) = 0;
    // A question box captioned with the application title: true when the
    // operator confirms, false when they decline or close it.
    virtual void question(QWidget *parent, const QString &text, std::function<void(bool)> answered) = 0;
    // A question box with the buttons `offered` (of 是, 否 and 取消, in that
    // order); closing it is 取消.
    virtual void choose(QWidget *parent, const QString &text, const std::vector<Choice> &offered,
                        std::function<void(Choice)> answered) = 0;
    // An open-file dialog with one filter entry, starting at `selectFile`
    // when given, else in `folder` when given; the chosen full path, or
    // nullopt when cancelled.
    virtual void openFile(QWidget *parent, const QString &filter, const QString &selectFile, const QString &folder,
                          std::function<void(std::optional<QString>)> chosen) = 0;
    // Asks for a user name and password; nullopt when cancelled.
    virtual void credentials(QWidget *parent, const QString &prompt, std::function<void(std::optional<Credentials>)> given) = 0;
};

// The dialogs in use: the real ones unless a test installed its own.
Dialogs &dialogs();
void setDialogsForTesting(Dialogs *replacement);

// The boxes below never stack: one that comes due while another is open (a
// run that ends while its stop question waits) opens once that one has
// closed, in the order they came. A continuation runs only while the
// parent given lives.

// The information box with the application title as caption.
void showInformationBox(QWidget *parent, const QString &text, std::function<void()> then = {});
// The error box's text: the message followed by a full stop, unless its last
// character's code is at most that of "." (as "." and "!" have).
QString errorBoxText(const QString &message);
void showErrorBox(QWidget *parent, const QString &message, std::function<void()> then = {});
// The question box with the application title as caption.
void askQuestion(QWidget *parent, const QString &text, std::function<void(bool)> answered);
// The question box with the buttons offered, captioned with the application
// title.
inline const std::vector<Choice> kYesNoCancel{Choice::Yes, Choice::No, Choice::Cancel};
void askChoice(QWidget *parent, const QString &text, const std::vector<Choice> &offered, std::function<void(Choice)> answered);
// The open-file dialog and the credential prompt, one at a time with the
// boxes.
void chooseFile(QWidget *parent, const QString &filter, const QString &selectFile, const QString &folder,
                std::function<void(std::optional<QString>)> chosen);
void askCredentials(QWidget *parent, const QString &prompt, std::function<void(std::optional<Credentials>)> given);

// True while a box or dialog is open or waits to open.
bool boxesPending();

// Runs a handler. A failure it throws ends it and is shown in the error box,
// the window stays open, and what the handler changed before stays changed.
// Qt does not let an exception cross its event loop, so every handler is
// bound to its control through this one place.
void runGuarded(QWidget *parent, const std::function<void()> &handler);

} // namespace platform
