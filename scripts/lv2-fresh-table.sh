#!/usr/bin/env bash
# Fresh instances of the LV2 plugin fed silence, as lv2apply runs them (a host without a worker:
# only the screen at instantiation acts): how many of them move over the last second of 1.5 s at
# 44.1 kHz. An output moves when its standard deviation there is at least 0.02; it is pinned when
# every sample lies within 0.02 of -1 or +1. A measurement, not a test.
#
#   scripts/lv2-fresh-table.sh [INSTANCES] [LV2_PATH]   (default 200, build/lv2)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-200}
export LV2_PATH=${2:-$PWD/build/lv2}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/silence.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(8); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(bytes(2 * 8 * 66150))
PY
for i in $(seq 1 "$count"); do
    lv2apply -i "$dir/silence.wav" -o "$dir/out$i.wav" urn:dendrel:lv2:dendrel >/dev/null
done
python3 - "$dir" "$count" <<'PY'
import array, math, sys, wave
folder, count = sys.argv[1], int(sys.argv[2])
networks = moving = outputs = moved = pinned = 0
for i in range(1, count + 1):
    with wave.open(f"{folder}/out{i}.wav", "rb") as w:
        ch, frames = w.getnchannels(), w.getnframes()
        data = array.array("h", w.readframes(frames))
    start = frames - 44100
    any_moving = False
    for c in range(ch):
        v = [data[n * ch + c] / 32768.0 for n in range(start, frames)]
        mean = sum(v) / len(v)
        sd = math.sqrt(max(0.0, sum(x * x for x in v) / len(v) - mean * mean))
        outputs += 1
        moved += sd >= 0.02
        pinned += all(abs(x) >= 0.98 for x in v)
        any_moving = any_moving or sd >= 0.02
    networks += 1
    moving += any_moving
print(f"{count} fresh instances fed silence: networks with a moving output "
      f"{100.0 * moving / networks:.1f} % ({moving} of {networks}), outputs that move "
      f"{100.0 * moved / outputs:.1f} %, outputs pinned near +-1 {100.0 * pinned / outputs:.1f} %")
PY
