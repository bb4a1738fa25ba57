#pragma once

#include <QtTest>

// Tests that write to the real Secret Service run only inside
// tools/with-keyring, which marks its throw-away keyring in the environment;
// run any other way they stop before touching whatever keyring is at hand.
inline bool insideThrowAwayKeyring()
{
    return qEnvironmentVariable("OSTREL_THROWAWAY_KEYRING") == QLatin1String("1");
}

#define REQUIRE_THROWAWAY_KEYRING()                                                                                              \
    do {                                                                                                                         \
        if (!insideThrowAwayKeyring())                                                                                           \
            QFAIL("this test writes to the Secret Service: run it through tools/with-keyring (or ctest)");                       \
    } while (false)
