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
SMS_API int SMS_CALL Sms_Connection(const char *vendor, int port, int baud, char **chip, int *reserved);

// Sends `text` to `number`. Returns 1 only when the modem accepted the
// message; 0 when the modem or network refused it or did not answer in
// time, or when the line hung up (then every later send fails at once until
// the next connect); -1 for a number or text that cannot be sent; -2 when no
// connection is open.
SMS_API int SMS_CALL Sms_Send(const char *number, const char *text);

// Closes the port; harmless when nothing is open. Returns 1.
SMS_API int SMS_CALL Sms_Disconnection(void);

// Why the last Sms_Connection or Sms_Send failed, in code page 936 ("" when
// it did not fail): no such device, port in use, SIM asks for its PIN, the
// network's refusal ... The text stays the library's until the next call.
// Callers look it up at run time: libraries without it still work.
SMS_API const char *SMS_CALL Sms_LastError(void);

#ifdef __cplusplus
}
#endif
