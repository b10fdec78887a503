#!/usr/bin/env bash
# Drives Ardour 7 headless (ardour7-new_session, ardour7-lua, ardour7-export) with the LV2 plugin
# of a build: for a stereo and an 8-channel session at 48 kHz, a track with a sine region and the
# plugin on slot 3. Checks that exporting with the region muted differs from exporting with the
# sine, that two exports (each after opening the session) and a third after playing the session
# in an opened one are identical sample for sample, and that each click on breed in Ardour's
# generic controls breeds once. Prints the maker, category and port mapping Ardour shows. Slow
# (about a minute), so not part of the test command.
#
#   bash scripts/ardour-check.sh [BUILD_DIR]     # default build/
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
[ -f "$build/lv2/dendrel.lv2/dendrel.so" ] || { echo "no LV2 bundle in $build/lv2" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LV2_PATH=$build/lv2:/usr/lib/lv2:/usr/local/lib/lv2
# Ardour reads export presets from its configuration folder: a 32-bit float one of our own.
export HOME=$work/home
preset=5e1d0d3e-4c1b-4d2a-9a51-1f0e8a3c7b21
mkdir -p "$HOME/.config/ardour7/export"
cat >"$HOME/.config/ardour7/export/dendrel-float.preset" <<PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="dendrel float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
</ExportPreset>
PRESET

lua() { ardour7-lua scripts/ardour-session.lua 2>&1 | grep -E '^(plugin|listed|track|Error)' || true; }
# ardour7-export 7.3 often crashes in its teardown of a multichannel export, with or without
# any plugin, sometimes before it reports the export done: the file counts once it says "Done",
# and an export that crashed earlier is tried again.
export_cli() {
    local log=$work/export.log
    for attempt in $(seq 15); do
        rm -f "$3"
        ardour7-export -b float -o "$3" "$1" "$2" >"$log" 2>&1 || true
        if grep -q '^\* Done' "$log" && [ -s "$3" ]; then
            [ "$attempt" -gt 1 ] && echo "(ardour7-export crashed $((attempt - 1)) times before)"
            return 0
        fi
    done
    echo "export of $2 failed:" >&2
    cat "$log" >&2
    exit 1
}

# What breeding did between the plugin states of two snapshots of a session: the bytes changed in
# each slot. Fails unless the slots other than the current one changed and the current did not.
bred() {
    python3 - "$1" "$2" "$3" <<'PY'
import glob, re, sys
session, before, after = sys.argv[1:]
def patch(snapshot):
    xml = open("%s/%s.ardour" % (session, snapshot)).read()
    state = re.search(r'state-dir="([^"]*)"', xml).group(1)
    ttl = open(glob.glob("%s/plugins/*/%s/state.ttl" % (session, state))[0]).read()
    text = re.search(r'<urn:dendrel:lv2:dendrel#patch>\s+"""(.*?)"""', ttl, re.S).group(1)
    n = [int(x) for x in text.split()]
    return n[1], [n[2 + 144 * s:2 + 144 * (s + 1)] for s in range(4)]
(slot, a), (_, b) = patch(before), patch(after)
changed = [sum(x != y for x, y in zip(a[s], b[s])) for s in range(4)]
print("bytes changed per slot %s (slot %d current)" % (changed, slot + 1))
sys.exit(0 if changed[slot] == 0 and all(changed[s] for s in range(4) if s != slot) else 1)
PY
}

# The samples of two WAV files: identical, or where they first differ.
compare() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
def samples(path):
    b = open(path, "rb").read()
    p, channels, data = 12, 0, b""
    while p + 8 <= len(b):
        kind, size = b[p:p + 4], struct.unpack("<I", b[p + 4:p + 8])[0]
        if kind == b"fmt ":
            channels = struct.unpack("<H", b[p + 10:p + 12])[0]
        if kind == b"data":
            data = b[p + 8:p + 8 + size]
        p += 8 + size + (size & 1)
    return channels, data
ca, a = samples(sys.argv[1])
cb, b = samples(sys.argv[2])
frames = len(a) // 4 // max(ca, 1)
if (ca, a) == (cb, b):
    print("identical: %d frames of %d channels" % (frames, ca))
    sys.exit(0)
n = min(len(a), len(b)) // 4
first = next((i for i in range(n) if a[4 * i:4 * i + 4] != b[4 * i:4 * i + 4]), n)
print("differ: first at frame %d, channel %d" % (first // max(ca, 1), first % max(ca, 1)))
sys.exit(1)
PY
}

status=0
for channels in 2 8; do
    dir=$work/s$channels
    echo "== $channels-channel session at 48 kHz"
    ardour7-new_session -s 48000 -m "$channels" "$dir" "s$channels" >/dev/null 2>&1
    DENDREL_SESSION_DIR=$dir DENDREL_SESSION_NAME=s$channels DENDREL_CHANNELS=$channels \
        DENDREL_ACTION=build lua
    # Ardour's Lua sets no session range outside its editor: the 4 s of the region, in its ticks.
    sed -i 's|<Locations/>|<Locations><Location id="900001" name="session" start="a0" end="a1128960000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
        "$dir/s$channels.ardour"
    export_cli "$dir" "s$channels" "$work/first.wav"
    export_cli "$dir" "s$channels" "$work/second.wav"
    DENDREL_SESSION_DIR=$dir DENDREL_SESSION_NAME=s$channels DENDREL_ACTION=export \
        DENDREL_EXPORT_FILE=$work/played.wav DENDREL_EXPORT_PRESET=$preset lua
    DENDREL_SESSION_DIR=$dir DENDREL_SESSION_NAME=s$channels DENDREL_ACTION=mute lua
    export_cli "$dir" muted "$work/muted.wav"
    printf 'export, export again:              ' && compare "$work/first.wav" "$work/second.wav" || status=1
    printf 'export, export after playing:      ' && compare "$work/first.wav" "$work/played.wav" || status=1
    printf 'sine, region muted (must differ):  '
    if compare "$work/first.wav" "$work/muted.wav"; then status=1; fi
    # breed is shown as an on/off switch: its first click turns it on, the next one off.
    DENDREL_SESSION_DIR=$dir DENDREL_SESSION_NAME=s$channels DENDREL_ACTION=clicks lua
    printf 'breed, first click (on):           ' && bred "$dir" click0 click1 || status=1
    printf 'breed, second click (off):         ' && bred "$dir" click1 click2 || status=1
done
[ $status -eq 0 ] && echo "all checks passed" || echo "a check FAILED"
exit $status
