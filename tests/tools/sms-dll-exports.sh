#!/usr/bin/env bash
# The 32-bit sms.dll as callers see it: the seventeen functions under their plain
# names, as they are looked up, although they are stdcall (which MinGW and
# MSVC would otherwise export as Sms_Send@8); each of them clearing its own
# arguments off the stack on return, as stdcall callers expect (where the
# 32-bit DLL cannot be run, this is the calling convention's proof); and
# nothing needed beyond the system's own DLLs, so that the library works
# copied alone beside a program.
# Usage: sms-dll-exports.sh SMS_DLL
set -euo pipefail
dll=$1
table=$(i686-w64-mingw32-objdump -p "$dll")
grep -q "^architecture: i386" <<<"$(i686-w64-mingw32-objdump -f "$dll")" || { echo "$dll is no 32-bit DLL"; exit 1; }
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | awk 'NR > 1 && NF { print $NF }')
expected=$'Sms_Allow\nSms_Connection\nSms_Describe\nSms_Devices\nSms_Disconnection\nSms_Hold\nSms_Kept\nSms_LastDevice\nSms_LastDeviceNumber\nSms_LastError\nSms_LastReference\nSms_LastRefusal\nSms_Modem\nSms_Modems\nSms_Received\nSms_Send\nSms_Status\nSms_StopWaiting'
if [ "$exports" != "$expected" ]; then
  echo "sms.dll exports:"; echo "$exports"; echo "expected:"; echo "$expected"
  exit 1
fi
imports=$(awk '/DLL Name:/ { print $3 }' <<<"$table" | sort)
if [ "$imports" != $'KERNEL32.dll\nmsvcrt.dll' ]; then
  echo "sms.dll needs more than the system's DLLs:"; echo "$imports"
  exit 1
fi
# Every return of a function: "ret" alone, or "ret $0x14" popping 20 bytes.
returns=$(i686-w64-mingw32-objdump -d "$dll" | awk '
  /^[0-9a-f]+ <_?Sms_[A-Za-z]+(@[0-9]+)?>:$/ { name = $2; gsub(/[<>:_]|@[0-9]+/, "", name); name = "Sms_" substr(name, 4); next }
  /^[0-9a-f]+ </ { name = "" }
  name != "" && /\tret/ { print name, ($NF ~ /^\$0x/ ? $NF : "$0x0") }' | sort -u)
expected_returns=$'Sms_Allow $0x8\nSms_Connection $0x14\nSms_Describe $0x8\nSms_Devices $0x0\nSms_Disconnection $0x0\nSms_Hold $0x8\nSms_Kept $0x4\nSms_LastDevice $0x0\nSms_LastDeviceNumber $0x0\nSms_LastError $0x0\nSms_LastReference $0x0\nSms_LastRefusal $0x0\nSms_Modem $0xc\nSms_Modems $0x0\nSms_Received $0x8\nSms_Send $0x8\nSms_Status $0x8\nSms_StopWaiting $0x4'
if [ "$returns" != "$expected_returns" ]; then
  echo "sms.dll's functions return as:"; echo "$returns"; echo "expected (stdcall):"; echo "$expected_returns"
  exit 1
fi
echo "sms.dll (i686) exports the seventeen functions undecorated, as stdcall, and needs only KERNEL32.dll and msvcrt.dll"
