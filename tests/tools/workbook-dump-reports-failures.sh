#!/usr/bin/env bash
# libgsf is opened with the first workbook: one that cannot be loaded is a
# failure of that workbook's reading, with the loader's reason, never an
# abort; the next workbook tries again.
# Usage: workbook-dump-reports-failures.sh WORKBOOK_DUMP FIXTURES
set -uo pipefail
dump=$1
fixtures=$2
failed=0
broken=$(mktemp -d)
trap 'rm -rf "$broken"' EXIT
echo "not a library" >"$broken/libgsf-1.so.114"
for workbook in members.xls members.xlsx members.ods; do
  out=$(LD_LIBRARY_PATH="$broken" "$dump" "$fixtures/$workbook" 2>&1 >/dev/null)
  rc=$?
  case "$rc $out" in
    "1 无法加载工作簿库 libgsf-1.so.114: "*"libgsf-1.so.114"*) echo "ok:   libgsf not loadable, $workbook" ;;
    *) echo "FAIL: libgsf not loadable, $workbook -> exit $rc, \"$out\""; failed=1 ;;
  esac
  if ! "$dump" "$fixtures/$workbook" >/dev/null; then
    echo "FAIL: $workbook not read with libgsf in place"
    failed=1
  fi
done
exit $failed
