#!/usr/bin/env bash
# A GSM client nobody here wrote (gammu) sends an ASCII and a Chinese message
# through the modem simulator; both must arrive decoded right.
set -euo pipefail
sim=$1
tmp=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$tmp"' EXIT
/usr/bin/python3 "$sim" --link "$tmp/modem" --log "$tmp/sent.jsonl" 2>"$tmp/sim.err" &
pid=$!
for _ in $(seq 100); do [ -L "$tmp/modem" ] && break; sleep 0.05; done
printf '[gammu]\ndevice = %s\nconnection = at\n' "$tmp/modem" >"$tmp/gammurc"
timeout 60 gammu -c "$tmp/gammurc" sendsms TEXT 13800000001 -text "Hello from gammu 123" >/dev/null
timeout 60 gammu -c "$tmp/gammurc" sendsms TEXT +8613800000002 -unicode -text "会员日：全场八折" >/dev/null
/usr/bin/python3 - "$tmp/sent.jsonl" <<'PY'
import json, sys
got = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if '"number"' in l]
want = [("13800000001", "Hello from gammu 123", "gsm7"), ("+8613800000002", "会员日：全场八折", "ucs2")]
have = [(m["number"], m["text"], m["alphabet"]) for m in got]
assert have == want, have
print("gammu: 2 messages decoded right")
PY
