#!/usr/bin/env bash
# The modem library's export table as a 32-bit Windows DLL: the four
# functions under their plain names, as callers look them up, although they
# are stdcall (which MinGW and MSVC would otherwise export as Sms_Send@8).
# The library itself needs QtCore, which Debian has not for MinGW, so the
# DLL here is sms.h's declarations with stub bodies, linked as the library
# is (sms.def, --kill-at), by MinGW-w64 for i686.
# First, the library's Windows sources are compiled for i686 as far as a
# compiler goes without MinGW's own Qt: syntax and types, against this
# machine's Qt headers (QT_INCLUDES, folders separated by ":").
# Usage: sms-dll-exports.sh PROJECT_ROOT QT_INCLUDES
set -euo pipefail
root=$1
includes=()
IFS=: read -r -a qt <<<"$2"
for dir in "${qt[@]}"; do includes+=(-I"$dir"); done
for source in sms/SerialPortWindows.cpp sms/ModemConfig.cpp sms/SmsApi.cpp; do
  i686-w64-mingw32-g++-posix -std=c++17 -fsyntax-only -DSMS_BUILDING -I"$root" "${includes[@]}" "$root/$source"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/stub.cpp" <<'CPP'
#include "sms/sms.h"
extern "C" {
SMS_API int SMS_CALL Sms_Connection(const char *, int, int, char **, int *) { return 0; }
SMS_API int SMS_CALL Sms_Send(const char *, const char *) { return 0; }
SMS_API int SMS_CALL Sms_Disconnection(void) { return 1; }
SMS_API const char *SMS_CALL Sms_LastError(void) { return ""; }
}
CPP
i686-w64-mingw32-g++-posix -shared -DSMS_BUILDING -I"$root" "$tmp/stub.cpp" "$root/sms/sms.def" \
  -Wl,--kill-at -Wl,--enable-stdcall-fixup -o "$tmp/sms.dll"
exports=$(i686-w64-mingw32-objdump -p "$tmp/sms.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF { print $NF }')
expected=$'Sms_Connection\nSms_Disconnection\nSms_LastError\nSms_Send'
if [ "$exports" != "$expected" ]; then
  echo "sms.dll exports:"; echo "$exports"; echo "expected:"; echo "$expected"
  exit 1
fi
echo "the Windows sources compile for i686; sms.dll (i686) exports the four functions undecorated"
