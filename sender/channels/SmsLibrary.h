#pragma once

#include "sms/sms.h"

#include <functional>
#include <type_traits>

// The function type of a library export without its calling convention, so
// that a std::function can hold the export itself or a test's stand-in.
template<typename F> struct PlainSignature;
template<typename R, typename... A> struct PlainSignature<R(A...)>
{
    using type = R(A...);
};
#if defined(_WIN32) && !defined(_WIN64)
template<typename R, typename... A> struct PlainSignature<R __stdcall(A...)>
{
    using type = R(A...);
};
#endif

template<auto &Export>
using SmsFunction = std::function<typename PlainSignature<std::remove_reference_t<decltype(Export)>>::type>;

// The modem library's functions as the window calls them, with the types of
// the library's own declarations. The program binds the library's exports;
// tests put in their own.
struct SmsLibrary
{
    SmsFunction<::Sms_Connection> Sms_Connection;
    SmsFunction<::Sms_Send> Sms_Send;
    SmsFunction<::Sms_Disconnection> Sms_Disconnection;
    // Looked up at run time, so they may be missing: why the last call
    // failed, where the modem stands, ending a wait for it, how many modems
    // of the port answer, which one took the last send, how many devices
    // the port has, and how the modems stand in words; the reference of the
    // last send's status report, and what the modems received.
    SmsFunction<::Sms_LastError> Sms_LastError;
    SmsFunction<::Sms_Status> Sms_Status;
    SmsFunction<::Sms_StopWaiting> Sms_StopWaiting;
    SmsFunction<::Sms_Modems> Sms_Modems;
    SmsFunction<::Sms_LastDevice> Sms_LastDevice;
    SmsFunction<::Sms_Devices> Sms_Devices;
    SmsFunction<::Sms_Describe> Sms_Describe;
    SmsFunction<::Sms_LastReference> Sms_LastReference;
    SmsFunction<::Sms_Received> Sms_Received;
    SmsFunction<::Sms_Kept> Sms_Kept;

    // Looks up the functions a library may lack through `resolve` (a name
    // to the export's address, null when it is missing).
    template<typename Resolve> void lookUpOptional(Resolve resolve)
    {
        bind<::Sms_LastError>(Sms_LastError, resolve("Sms_LastError"));
        bind<::Sms_Status>(Sms_Status, resolve("Sms_Status"));
        bind<::Sms_StopWaiting>(Sms_StopWaiting, resolve("Sms_StopWaiting"));
        bind<::Sms_Modems>(Sms_Modems, resolve("Sms_Modems"));
        bind<::Sms_LastDevice>(Sms_LastDevice, resolve("Sms_LastDevice"));
        bind<::Sms_Devices>(Sms_Devices, resolve("Sms_Devices"));
        bind<::Sms_Describe>(Sms_Describe, resolve("Sms_Describe"));
        bind<::Sms_LastReference>(Sms_LastReference, resolve("Sms_LastReference"));
        bind<::Sms_Received>(Sms_Received, resolve("Sms_Received"));
        bind<::Sms_Kept>(Sms_Kept, resolve("Sms_Kept"));
    }

private:
    template<auto &Export, typename Address> static void bind(SmsFunction<Export> &function, Address address)
    {
        if (address)
            function = reinterpret_cast<decltype(&Export)>(address);
    }
};
