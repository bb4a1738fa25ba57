#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QObject;
class QWidget;

namespace platform {

// An answer of the three-button question box.
enum class Choice { Yes, No, Cancel };

// Every modal box and file dialog of the programs goes through this one seam,
// so that a test can answer them in advance instead of blocking on them.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // The information box: no icon, one OK button, centred on the screen.
    virtual void information(QWidget *parent, const QString &text) = 0;
    // The error box: error icon, one OK button; `text` is already complete.
    virtual void error(QWidget *parent, const QString &text) = 0;
    // A question box captioned with the application title: true when the
    // operator confirms, false when they decline or close it.
    virtual bool question(QWidget *parent, const QString &text) = 0;
    // A question box with 是, 否 and 取消; closing it is 取消.
    virtual Choice choose(QWidget *parent, const QString &text) = 0;
    // An open-file dialog with one filter entry, starting at `selectFile`
    // when given, else in `folder` when given; the chosen full path, or
    // nullopt when cancelled.
    virtual std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &selectFile = QString(),
                                            const QString &folder = QString()) = 0;
    // Asks for a user name and password; nullopt when cancelled.
    virtual std::optional<std::pair<QString, QString>> credentials(QWidget *parent, const QString &prompt) = 0;
};

// The dialogs in use: the real ones unless a test installed its own.
Dialogs &dialogs();
void setDialogsForTesting(Dialogs *replacement);

// The information box with the application title as caption.
void showInformationBox(QWidget *parent, const QString &text);

// The question box with the application title as caption.
bool askQuestion(QWidget *parent, const QString &text);
// The question box with 是, 否 and 取消, captioned with the application title.
Choice askChoice(QWidget *parent, const QString &text);

// Boxes never stack: a box that comes due while another is open (a run
// that ends while its stop question waits) waits for it. `show` runs now
// when no box is open, else once the last one has closed, on `context`'s
// thread, unless the context is gone.
void whenNoBoxIsOpen(QObject *context, std::function<void()> show);

// Marks a box or dialog as open for its lifetime (the boxes above do this
// themselves).
class OpenBox
{
public:
    OpenBox();
    ~OpenBox();
    OpenBox(const OpenBox &) = delete;
    OpenBox &operator=(const OpenBox &) = delete;
};

// The error box's text: the message followed by a full stop, unless its last
// character's code is at most that of "." (as "." and "!" have).
QString errorBoxText(const QString &message);
void showErrorBox(QWidget *parent, const QString &message);

// Runs a handler. A failure it throws ends it and is shown in the error box,
// the window stays open, and what the handler changed before stays changed.
// Qt does not let an exception cross its event loop, so every handler is
// bound to its control through this one place.
void runGuarded(QWidget *parent, const std::function<void()> &handler);

} // namespace platform
