#pragma once

#include <functional>

// The three functions of the modem library as the window calls them. The
// program binds the library's exports; tests put in their own.
struct SmsLibrary
{
    std::function<int(const char *vendor, int port, int baud, char **chip, int *reserved)> Sms_Connection;
    std::function<int(const char *number, const char *text)> Sms_Send;
    std::function<int()> Sms_Disconnection;
};
