#pragma once

// The modem library: connect to a GSM modem on a port, send one text
// message, disconnect. Texts are zero-terminated strings in code page 936.

#if defined(_WIN32)
#define SMS_CALL __stdcall
#if defined(SMS_BUILDING)
#define SMS_API __declspec(dllexport)
#else
#define SMS_API __declspec(dllimport)
#endif
#else
#define SMS_CALL
#define SMS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Opens port `port` (0: infrared, n >= 1: the n-th serial port) at `baud`
// and readies the modem. On success returns non-zero and points `*chip` at
// a description of the modem (kept by the library until the next connect);
// `*reserved` receives the port number. Returns 0 when the modem cannot be
// reached or is not ready; the port is then closed again.
//
// A port of sms.ini may name several devices, separated by ";"
// (1=/dev/ttyUSB0;/dev/ttyUSB2 or 1=COM3;COM4): a pool of modems. All of
// them are readied at once (four mute modems cost one wait, not four); the
// connect succeeds when at least one answers, and the description says how
// many answered of how many, and which chips: "4/4 个: EMU-GSM900", or
// "3/4 个: EMU-GSM900; /dev/ttyUSB4 没有应答".
// What the stores of the modems that answered hold is read before it
// returns, for Sms_Received.
SMS_API int SMS_CALL Sms_Connection(const char *vendor, int port, int baud, char **chip, int *reserved);

// Sends `text` to `number`. Returns
//    1  the modem accepted the message;
//    0  it was not sent: the modem or the network refused it, or the modem
//       went away and was not back in time (see below);
//    2  it may have been sent: the message was handed over (its last byte
//       written) and no confirmation came. It is never handed over again;
//       the next call brings the modem back first;
//   -1  a number or text that cannot be sent (it never reaches the modem);
//   -2  no connection is open;
//   -3  not sent: a wait for the modem was stopped (Sms_StopWaiting).
//
// A modem that goes away before the message is handed over (its device
// vanishes, a read or a write fails, it stops answering) is waited for
// within this call: the device is opened again by its name once it exists
// (a USB modem comes back under the same name), the line resynchronised and
// the connect sequence repeated, and then the number is sent. The wait lasts
// at most ReconnectSeconds of sms.ini [Timeouts] (600 by default). A modem
// that is not back by then fails this send (0), and every later send fails
// at once (0) until it answers again (the library asks it every half
// second, off the sends: Sms_Status then says 0 again) or the next
// connect; it never costs a second wait. With ReconnectSeconds=0 nothing is waited for: the send
// fails, and once the line is gone every later one fails at once until the
// next connect. The library never resets the modem (AT+CFUN), which
// reboots some USB sticks into their storage mode.
//
// With a pool, each call takes a free modem, and a call with none free
// waits for one (Sms_Devices calls may run at a time). A modem that goes
// away before the message is handed over is set aside and the number goes
// to another; the wait for a modem to come back begins only once no modem
// is left.
//
// Before it sends, each call tends its modem's store (the gap between two
// sends of a modem; see Sms_Received): it deletes what the caller has
// kept, reads what the modem told of, and then sends. That costs a read
// and a delete per item received, and keeps the store from filling while
// a run sends. A modem that refuses the message because its store is full
// (+CMS ERROR: 322) does not fail the number: the call deletes what the
// caller has kept (waiting up to 5 s for it to keep what it was handed),
// then sends the number again, once; its result is that send's.
//
// The calling rule: Sms_Connection and Sms_Disconnection are made when no
// Sms_Send runs. Sms_Send may be called from as many threads at a time as
// Sms_Modems() says (one at a time for a port of one device, as always).
// Sms_LastError and Sms_LastDevice answer for the calling thread's last
// call. Sms_Status, Sms_StopWaiting, Sms_Modems, Sms_Devices and
// Sms_Describe may be called from any thread at any time.
SMS_API int SMS_CALL Sms_Send(const char *number, const char *text);

// Sms_Send's answers by name, for callers.
enum SmsSendResult {
    SMS_SENT = 1,
    SMS_NOT_SENT = 0,
    SMS_MAYBE_SENT = 2,
    SMS_UNSENDABLE = -1,
    SMS_NOT_CONNECTED = -2,
    SMS_STOPPED = -3,
};

// Closes the port; harmless when nothing is open. Returns 1. The
// library's own threads (one per device, tending the modems' stores) end
// here, at once, and at the next Sms_Connection. A program calls it before
// it ends: on Windows the threads still running as the process exits are
// ended where they stand, and the unloading of the C++ runtime may then
// wait for ever for a lock one of them held.
SMS_API int SMS_CALL Sms_Disconnection(void);

// Why the calling thread's last Sms_Connection or Sms_Send failed, in code
// page 936 ("" when it did not fail): no such device, port in use, SIM asks
// for its PIN, the network's refusal ... The text stays the library's until
// that thread's next call.
// Callers look it up at run time: libraries without it still work.
SMS_API const char *SMS_CALL Sms_LastError(void);

// Where the modem stands: 0 ready (or no connection), 1 a send is waiting
// for it to come back, 2 it was not back in time and sends fail at once.
// While 1 or 2, `*secondsAway` receives how long it has been gone; and
// `*reconnectSeconds` the longest wait (either may be null). Callers look
// it up at run time, as Sms_LastError.
SMS_API int SMS_CALL Sms_Status(int *secondsAway, int *reconnectSeconds);

// Sms_Status's answers by name.
enum SmsModemState {
    SMS_MODEM_READY = 0,
    SMS_MODEM_WAITING = 1,
    SMS_MODEM_GONE = 2,
};

// With a non-zero `stop`, a send that waits for the modem ends at once and
// returns -3, and no later send waits, until Sms_StopWaiting(0). A message
// already handed over is still waited for within SendSeconds. Returns 1.
SMS_API int SMS_CALL Sms_StopWaiting(int stop);

// How many modems of the port answer now (0 when none is connected). A
// device that did not answer the connect, or that went away, is asked
// again by the library on a thread of that device's own, off the sends:
// every half second while the device is not there (a modem plugged in is
// noticed at once), and after a connect sequence that failed with a
// growing pause (5 s, 10 s, 20 s ... up to 5 minutes), so that a mute
// device costs its waits rarely and never holds up another device. Once
// it answers it counts here and takes sends.
SMS_API int SMS_CALL Sms_Modems(void);

// How many devices the port connected last has, answering or not: how many
// sends may run at a time (a send with no modem free waits for one).
SMS_API int SMS_CALL Sms_Devices(void);

// The description of the modems as it stands now, in code page 936 (as
// Sms_Connection gave it, and changing as modems come and go: "3/4 个: …"
// becomes "4/4 个: …"): copied into `buffer` of `size` bytes, cut to fit
// and zero-terminated. Returns the whole description's length; "" when
// nothing is connected.
SMS_API int SMS_CALL Sms_Describe(char *buffer, int size);

// The device the calling thread's last Sms_Send went to (or last tried), in
// code page 936: "/dev/ttyUSB2", "COM4"; "" when it reached none.
SMS_API const char *SMS_CALL Sms_LastDevice(void);

// TP-MR, the message reference (0-255), of the calling thread's last send
// when it was sent and its status report can come (a report was asked for
// and the modem passes reports on); -1 otherwise. A report names its
// submit by it, on the modem that sent it (Sms_LastDevice).
SMS_API int SMS_CALL Sms_LastReference(void);

// The next thing the modems received, a message or a status report, into
// `buffer` of `size` bytes as lines "name=value" (code page 936), and
// returns the length written; 0 when nothing is waiting. When it does not
// fit, returns minus the size needed and keeps it for the next call.
//   id=7                      give it to Sms_Kept once it is kept
//   device=/dev/ttyUSB0       the modem that received it
//   pdu=0891...               the PDU as the modem gave it
//   kind=report | message | unreadable
// A report: reference= (TP-MR), recipient=, status= (TP-ST), submitted=,
// discharged= (times as "2026-12-19T10:00:05+08:00"). A message: sender=
// and text= (UTF-16, big-endian, in hexadecimal), sent=, and for a part of
// a longer message concat= (its reference) and part= ("2/3"). An unreadable
// one: why=.
// The item written is the one taken, in one step: one that does not fit
// stays the next. Any thread.
//
// What the modems receive is read while a run sends: in the gap before
// each send (Sms_Send), and by each device's thread while no send uses
// it. The store is read whole (AT+CMGL) at each connect, after a modem
// came back or was plugged in again, and every minute; what the modem
// tells of in between (+CMTI, +CDSI) is read one item at a time.
// A stored item stays in its store until Sms_Kept: a program that ends
// before it is given it again at the next connect. Each item is handed
// over once per connect, however often it is read, and is deleted once,
// only while the store still holds what was read at its index (a delete
// that was not confirmed is tried again only after a read shows the same
// item still there). A forwarded item (+CMT, +CDS) lives only here until
// it is kept; where the modem wants it acknowledged (AT+CSMS service 1),
// it is acknowledged (AT+CNMA) only once kept, and the modem forwards
// nothing more until then. So the library sets modems to store what they
// receive where they can.
SMS_API int SMS_CALL Sms_Received(char *buffer, int size);

// The caller has kept item `id` (in its own journal): the modem's store
// lets go of it (deleted in the modem's next gap between sends, or by its
// thread while it is idle), or a forwarded one is acknowledged. Returns 1.
SMS_API int SMS_CALL Sms_Kept(int id);

// The device numbers of a port: 0 .. Sms_Devices()-1, in the order sms.ini names them.
//
// Each modem's health: at each connect sequence (a connect, a modem back)
// the library reads the SIM's IMSI (AT+CIMI), the signal (AT+CSQ) and the
// registration (AT+CREG?), and asks the modem to tell of registration
// changes (AT+CREG=1). While a modem is idle its thread asks the signal and
// the registration again every 60 s, and in a run that leaves it no idle
// moment the gap before a send asks one of them: no send is held up by
// more than one command round trip. A modem whose registration is lost
// (+CREG: 0,0, 0,2, 0,3, or the modem's own +CREG code; a send refused for
// want of network service has it asked at once) takes no send until it is
// registered again, and is asked every 10 s meanwhile: a pool's send goes
// to another modem, a single modem's send waits as for a modem away (at
// most ReconnectSeconds; Sms_Status 1, then 2). A modem that answers none
// of these commands connects and sends as before. The description shows
// each modem's signal: "Ostrel-Sim GSM-Modem-900 信号 4/5", "2/2 个:
// EMU-GSM900 (信号 4/5, 3/5)"; "未注册" for a modem whose registration is
// lost, "无信号" when it has no signal either; nothing for a modem that
// gives no signal.

// What the library knows of one device of the port connected last, as lines
// "name=value\n" in code page 936, into `buffer` of `size` bytes, zero-terminated;
// returns the whole length (cut to fit as Sms_Describe does); 0 for no such device.
//   device=/dev/ttyUSB0        its path (COM3 on Windows)
//   ready=1                    it answers and takes sends now (0: away, not registered, or held)
//   imsi=460001234567890       AT+CIMI at its connect; empty when the modem gives none
//   signal=24                  AT+CSQ's <rssi> (0-31, 99 unknown), as last asked
//   registered=1               AT+CREG?: 1 registered (home or roaming), 0 not, -1 unknown
//   held=0                     Sms_Hold's setting
//   handed=12                  sends handed to it since the connect: each is
//                              counted as it begins, and taken back when it
//                              never reached the modem (it went away, a wait
//                              was stopped)
//   allowed=-1                 Sms_Allow's bound on `handed`; -1: none
SMS_API int SMS_CALL Sms_Modem(int device, char *buffer, int size);

// With a non-zero `held`, device `device` takes no Sms_Send from the next one on
// (one under way ends as it will); 0 lets it take sends again. A pool's send
// then goes to another device; with every device held or away, a send waits for
// one as it waits for a modem that went away (or fails at once with no reconnect
// time). Returns 1, or 0 for no such device. A new Sms_Connection clears all holds.
// A held device's store is still tended and its health still asked.
SMS_API int SMS_CALL Sms_Hold(int device, int held);

// Device `device` takes a send only while its `handed` count (Sms_Modem) is
// below `upTo`; a negative `upTo` sets no bound (as after a connect). The
// count is the library's own and includes a send under way, so a caller
// that read `handed`, counted what it may still afford, and allows up to
// `handed` plus that, never lets more through than it meant, whatever
// sends began meanwhile on its other threads, a pool's sends moving to
// another device included. A device at its bound is left as one held.
// Returns 1, or 0 for no such device. A new Sms_Connection clears it.
SMS_API int SMS_CALL Sms_Allow(int device, int upTo);

// The calling thread's last Sms_Send that the modem or the network refused:
// the number of its +CMS ERROR (or +CME ERROR) code, e.g. 21 or 322; -1 when
// the last send was not refused so, or the code was not a number.
SMS_API int SMS_CALL Sms_LastRefusal(void);

// The device number of the calling thread's last Sms_Send (the one it went to or
// was last tried), -1 when none. (Sms_LastDevice gives its path.)
SMS_API int SMS_CALL Sms_LastDeviceNumber(void);

// Sms_Modem, Sms_Hold, Sms_LastRefusal and Sms_LastDeviceNumber may be
// called from any thread at any time (the last two answer for the calling
// thread), like Sms_Status. Callers look them up at run time, as
// Sms_LastError.

#ifdef __cplusplus
}
#endif
