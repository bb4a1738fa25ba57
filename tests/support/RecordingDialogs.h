#pragma once

#include "platform/ui/Dialogs.h"

#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

// Stands in for every box and file dialog: records what would have been
// shown, in order, and answers file dialogs from a queue set in advance.
class RecordingDialogs : public platform::Dialogs
{
public:
    struct Box
    {
        QString kind; // "information", "error", "question" or "choice"
        QString text;
    };

    RecordingDialogs() { platform::setDialogsForTesting(this); }
    ~RecordingDialogs() override
    {
        if (&platform::dialogs() == this)
            platform::setDialogsForTesting(nullptr);
    }

    // Each box is answered before it returns, as the operator would have
    // answered it; `onBox` runs while it is open.
    void information(QWidget *, const QString &text, std::function<void()> closed) override
    {
        record(QStringLiteral("information"), text);
        closed();
    }
    void error(QWidget *, const QString &text, std::function<void()> closed) override
    {
        record(QStringLiteral("error"), text);
        closed();
    }
    void question(QWidget *, const QString &text, std::function<void(bool)> answered) override
    {
        record(QStringLiteral("question"), text);
        answered(takeAnswer(questionAnswers).value_or(false));
    }

    void choose(QWidget *, const QString &text, const std::vector<platform::Choice> &offered,
                std::function<void(platform::Choice)> answered) override
    {
        choiceOffers.push_back(offered);
        record(QStringLiteral("choice"), text);
        platform::Choice answer = platform::Choice::Cancel;
        if (!choiceAnswers.empty()) {
            answer = choiceAnswers.front();
            choiceAnswers.pop_front();
        }
        // A button the box does not offer cannot be pressed.
        if (std::find(offered.begin(), offered.end(), answer) == offered.end())
            answer = platform::Choice::Cancel;
        answered(answer);
    }

    void openFile(QWidget *, const QString &filter, const QString &selectFile, const QString &folder,
                  std::function<void(std::optional<QString>)> chosen) override
    {
        fileFilters << filter;
        fileStarts << selectFile;
        fileFolders << folder;
        chosen(takeAnswer(fileAnswers));
    }

    // The next answer set in advance; with none left the dialog is cancelled.
    template<typename T> static std::optional<T> takeAnswer(std::deque<std::optional<T>> &answers)
    {
        std::optional<T> answer;
        if (!answers.empty()) {
            if (answers.front())
                answer.emplace(*answers.front());
            answers.pop_front();
        }
        return answer;
    }

    void record(const QString &kind, const QString &text)
    {
        boxes.push_back({kind, text});
        if (onBox)
            onBox();
    }

    void credentials(QWidget *, const QString &prompt, std::function<void(std::optional<platform::Credentials>)> given) override
    {
        credentialPrompts << prompt;
        if (onCredentials)
            onCredentials();
        given(takeAnswer(credentialAnswers));
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto &b : boxes)
            out << b.kind + QLatin1Char(':') + b.text;
        return out;
    }

    std::vector<Box> boxes;
    std::function<void()> onBox;                             // runs while the box would be shown
    std::function<void()> onCredentials;                     // runs while the credential prompt would be open
    std::deque<std::optional<bool>> questionAnswers;         // none left: declined
    std::deque<platform::Choice> choiceAnswers;              // none left: 取消
    std::vector<std::vector<platform::Choice>> choiceOffers; // the buttons of each choice box
    QStringList fileFilters;
    QStringList fileStarts;                         // the file each dialog started at
    QStringList fileFolders;                        // the folder, where it started at none
    std::deque<std::optional<QString>> fileAnswers; // nullopt: cancelled
    QStringList credentialPrompts;
    std::deque<std::optional<std::pair<QString, QString>>> credentialAnswers;
};
