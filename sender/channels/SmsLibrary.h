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

// The exports of the modem library that tell the modems of a pool apart,
// by the library's contract, with its calling convention:
//   Sms_Modem(device, buffer, size): lines "name=value\n" (code page 936)
//     about device 0 .. Sms_Devices()-1, in the order sms.ini names them:
//     device= (its path), ready=1/0, imsi= (AT+CIMI at its connect, empty
//     when none), signal= (rssi 0-31, 99 unknown), registered=1/0/-1,
//     held=0/1; returns the whole length, 0 for no such device.
//   Sms_Hold(device, held): held != 0, the device takes no Sms_Send from
//     the next one on (a pool's send goes to another device; with every
//     device held or away a send waits as for a modem away); 0 releases
//     it. Returns 1, 0 for no such device. A new connect clears holds.
//   Sms_LastRefusal(): the calling thread's last send refused by the modem
//     or the network: its +CMS/+CME ERROR number, -1 otherwise.
//   Sms_LastDeviceNumber(): the device number of the calling thread's last
//     send, -1 when none.
using SmsModemExport = int SMS_CALL(int device, char *buffer, int size);
using SmsHoldExport = int SMS_CALL(int device, int held);
using SmsNumberExport = int SMS_CALL(void);

// The modem library's functions as the window calls them, with the types of
// the library's own declarations. The program binds the library's exports;
// tests put in their own.
struct SmsLibrary
{
    SmsFunction<::Sms_Connection> Sms_Connection;
    SmsFunction<::Sms_Send> Sms_Send;
    SmsFunction<::Sms_Disconnection> Sms_Disconnection;
    // Looked up at run time, so they may be missing (every one below): why the last call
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
    // Which modem of a pool is which SIM, keeping a modem from taking
    // sends, and why and where the last send was refused (see above).
    std::function<PlainSignature<SmsModemExport>::type> Sms_Modem;
    std::function<PlainSignature<SmsHoldExport>::type> Sms_Hold;
    std::function<PlainSignature<SmsNumberExport>::type> Sms_LastRefusal;
    std::function<PlainSignature<SmsNumberExport>::type> Sms_LastDeviceNumber;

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
        bindAs<SmsModemExport>(Sms_Modem, resolve("Sms_Modem"));
        bindAs<SmsHoldExport>(Sms_Hold, resolve("Sms_Hold"));
        bindAs<SmsNumberExport>(Sms_LastRefusal, resolve("Sms_LastRefusal"));
        bindAs<SmsNumberExport>(Sms_LastDeviceNumber, resolve("Sms_LastDeviceNumber"));
    }

private:
    template<auto &Export, typename Address> static void bind(SmsFunction<Export> &function, Address address)
    {
        if (address)
            function = reinterpret_cast<decltype(&Export)>(address);
    }
    template<typename Export, typename Address>
    static void bindAs(std::function<typename PlainSignature<Export>::type> &function, Address address)
    {
        if (address)
            function = reinterpret_cast<Export *>(address);
    }
};
