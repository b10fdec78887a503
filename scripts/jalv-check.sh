#!/usr/bin/env bash
# Drives jalv (its console interface) on a JACK server with the dummy backend, with the LV2 plugin
# of a build: randomise is clicked on and, a second later, off again, as jalv's latching switch
# does it, while jack_rec records the 8 outputs. With no input the networks settle on fixed
# values, so every click that acts shows as a new set of held values. Not part of the test
# command; run by hand next to ardour-check.sh.
#
#   bash scripts/jalv-check.sh [BUILD_DIR]     # default build/
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
server=dendrel-jalv-check-$$
export JACK_DEFAULT_SERVER=$server LV2_PATH=$build/lv2:/usr/lib/lv2
jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack=$!
cleanup() { kill "$jack" 2>/dev/null || true; wait "$jack" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
sleep 1

# jalv reads its commands from a pipe that stays open while it runs.
mkfifo "$work/commands"
# Raw outputs: conditioned ones drift with the high-pass and never hold.
jalv -n dendrel-check -c output=1 urn:dendrel:lv2:dendrel <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$work/commands"
sleep 1.5
ports=$(jack_lsp | grep '^dendrel-check:out_' | tr '\n' ' ')
jack_rec -f "$work/out.wav" -d 5 -b 32 $ports >/dev/null 2>&1 &
rec=$!
sleep 1.5
echo "randomise = 1" >&3 # the first click: the switch turns on
sleep 1.5
echo "randomise = 0" >&3 # the second click: the switch turns off
wait "$rec"
exec 3>&-
wait "$jalv_pid" || true

# The held values in three windows: before the clicks, after the first, after the second.
python3 - "$work/out.wav" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
p, channels, rate, bits, data = 12, 0, 0, 0, b""
while p + 8 <= len(b):
    kind, size = b[p:p + 4], struct.unpack("<I", b[p + 4:p + 8])[0]
    if kind == b"fmt ":
        fmt, channels, rate = struct.unpack("<HHI", b[p + 8:p + 16])
        bits = struct.unpack("<H", b[p + 22:p + 24])[0]
    if kind == b"data":
        data = b[p + 8:p + 8 + size]
    p += 8 + size + (size & 1)
frames = len(data) // (bits // 8) // channels
code = "f" if bits == 32 and fmt == 3 else "i"
scale = 1.0 if code == "f" else 2.0 ** 31
values = struct.unpack("<%d%s" % (frames * channels, code), data[:frames * channels * bits // 8])
def held(t):
    n = int(t * rate)
    return tuple(round(values[n * channels + c] / scale, 6) for c in range(channels))
windows = [held(1.2), held(2.7), held(4.2)]
if any(held(t) != held(t + 0.2) for t in (1.2, 2.7, 4.2)):
    print("the outputs do not settle within a window: no conclusion")
    sys.exit(2)
for name, w in zip(["before the clicks", "after click 1", "after click 2"], windows):
    print("%-18s %s" % (name, " ".join("%+.4f" % v for v in w)))
first, second = windows[1] != windows[0], windows[2] != windows[1]
print("click 1 %s, click 2 %s" % ("acted" if first else "did nothing", "acted" if second else "did nothing"))
sys.exit(0 if first and second else 1)
PY
