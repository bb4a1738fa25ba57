#pragma once

#include "sender/sends/SendController.h"

#include <QStringList>

// The parts of a send controller's view that every test answers alike:
// boxes noted in `told` ("inform:...", "warn:...") and closed at once,
// credentials never given, the window's close counted in `closes`. The
// questions are each test's own.
inline void recordBoxes(SendController::View &view, QStringList &told, int &closes)
{
    view.askCredentials = [](const QString &, std::function<void(std::optional<SendController::Credentials>)> answer) {
        answer(std::nullopt);
    };
    view.inform = [&told](const QString &text, std::function<void()> then) {
        told << QStringLiteral("inform:") + text;
        if (then)
            then();
    };
    view.warn = [&told](const QString &text, std::function<void()> then) {
        told << QStringLiteral("warn:") + text;
        if (then)
            then();
    };
    view.closeWindow = [&closes] { ++closes; };
}
