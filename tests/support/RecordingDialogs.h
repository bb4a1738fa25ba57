#pragma once

#include "platform/ui/Dialogs.h"

#include <QStringList>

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

    void information(QWidget *, const QString &text) override { record(QStringLiteral("information"), text); }
    void error(QWidget *, const QString &text) override { record(QStringLiteral("error"), text); }
    bool question(QWidget *, const QString &text) override
    {
        record(QStringLiteral("question"), text);
        return takeAnswer(questionAnswers).value_or(false);
    }

    platform::Choice choose(QWidget *, const QString &text) override
    {
        record(QStringLiteral("choice"), text);
        if (choiceAnswers.empty())
            return platform::Choice::Cancel;
        const platform::Choice answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        return answer;
    }

    std::optional<QString> openFile(QWidget *, const QString &filter, const QString &selectFile, const QString &folder) override
    {
        fileFilters << filter;
        fileStarts << selectFile;
        fileFolders << folder;
        return takeAnswer(fileAnswers);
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

    std::optional<std::pair<QString, QString>> credentials(QWidget *, const QString &prompt) override
    {
        credentialPrompts << prompt;
        if (onCredentials)
            onCredentials();
        return takeAnswer(credentialAnswers);
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto &b : boxes)
            out << b.kind + QLatin1Char(':') + b.text;
        return out;
    }

    std::vector<Box> boxes;
    std::function<void()> onBox;                     // runs while the box would be shown
    std::function<void()> onCredentials;             // runs while the credential prompt would be open
    std::deque<std::optional<bool>> questionAnswers; // none left: declined
    std::deque<platform::Choice> choiceAnswers;      // none left: 取消
    QStringList fileFilters;
    QStringList fileStarts;                         // the file each dialog started at
    QStringList fileFolders;                        // the folder, where it started at none
    std::deque<std::optional<QString>> fileAnswers; // nullopt: cancelled
    QStringList credentialPrompts;
    std::deque<std::optional<std::pair<QString, QString>>> credentialAnswers;
};
