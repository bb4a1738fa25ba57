#pragma once

#include "platform/core/Failure.h"

#include <QString>

#include <functional>

// The message of the Failure that `f` throws; empty when it throws none.
inline QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const platform::Failure &e) {
        return e.message();
    }
    return QString();
}
