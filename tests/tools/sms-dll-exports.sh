#!/usr/bin/env bash
# The 32-bit sms.dll as callers see it: the four functions under their plain
# names, as they are looked up, although they are stdcall (which MinGW and
# MSVC would otherwise export as Sms_Send@8); and nothing needed beyond the
# system's own DLLs, so that the library works copied alone beside a program.
# Usage: sms-dll-exports.sh SMS_DLL
set -euo pipefail
dll=$1
table=$(i686-w64-mingw32-objdump -p "$dll")
grep -q "^architecture: i386" <<<"$(i686-w64-mingw32-objdump -f "$dll")" || { echo "$dll is no 32-bit DLL"; exit 1; }
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | awk 'NR > 1 && NF { print $NF }')
expected=$'Sms_Connection\nSms_Disconnection\nSms_LastError\nSms_Send'
if [ "$exports" != "$expected" ]; then
  echo "sms.dll exports:"; echo "$exports"; echo "expected:"; echo "$expected"
  exit 1
fi
imports=$(awk '/DLL Name:/ { print $3 }' <<<"$table" | sort)
if [ "$imports" != $'KERNEL32.dll\nmsvcrt.dll' ]; then
  echo "sms.dll needs more than the system's DLLs:"; echo "$imports"
  exit 1
fi
echo "sms.dll (i686) exports the four functions undecorated and needs only KERNEL32.dll and msvcrt.dll"
