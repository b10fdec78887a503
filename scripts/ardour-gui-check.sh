#!/usr/bin/env bash
# Drives Ardour 7's own GUI with the LV2 plugin of a build, as a musician meets it: an 8-channel
# session with the plugin on a track (slot 3), its editor open in Ardour's plugin window; xdotool
# clicks view 2, "@", "E" and presses Ctrl+Z. Then it checks what Ardour saved: the host's slot
# control and the plugin's state both say slot 2 and hold the bred genomes, not the randomised
# ones. The session is exported, reopened, saved and exported again: the two exports must be
# the same sample for sample and the plugin's state unchanged. Screenshots of Ardour with the
# editor open at 100 % and at 200 % of Ardour's GUI scale go to OUT_DIR. Slow (a few minutes), so
# not part of the test command; run by hand next to ardour-check.sh.
#
#   bash scripts/ardour-gui-check.sh [BUILD_DIR] [OUT_DIR]    # defaults build/ and out/
#
# Needs, besides the build: Debian's ardour (7.x: ardour, ardour7-new_session, ardour7-lua,
# ardour7-export), openbox (a window manager, so that Ardour's windows map as on a desktop),
# xvfb, xdotool, imagemagick (import) and python3. Ardour's "None (Dummy)" backend is hidden
# unless its configuration says otherwise, which the scratch configuration here does.
#
# The editor is opened as a user does: the mixer (Alt+M), then a double click on the plugin in the
# track's strip, found on screen by its colour since where it sits changes with the GUI scale.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
out=$(mkdir -p "${2:-out}" && cd "${2:-out}" && pwd)
[ -f "$build/lv2/dendrel.lv2/dendrel.so" ] || { echo "no LV2 bundle in $build/lv2" >&2; exit 2; }
for tool in ardour ardour7-new_session ardour7-lua ardour7-export openbox Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export LV2_PATH=$build/lv2:/usr/lib/lv2 HOME=$work/home
config=$HOME/.config/ardour7
mkdir -p "$config"
# Past the first-run wizard, straight onto the dummy backend.
touch "$config/.a7"

session=$work/s8
ardour7-new_session -s 48000 -m 8 "$session" s8 >/dev/null 2>&1
DENDREL_SESSION_DIR=$session DENDREL_SESSION_NAME=s8 DENDREL_CHANNELS=8 DENDREL_ACTION=build \
    ardour7-lua scripts/ardour-session.lua 2>&1 | grep -E '^(plugin|listed|track|Error)' || true
# The session range, which an export renders: the 4 s of the region, in Ardour's ticks.
sed -i 's|<Locations/>|<Locations><Location id="900001" name="session" start="a0" end="a1128960000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
    "$session/s8.ardour"
write_config() { # font-scale: 1024 per percent of GUI scale
    cat >"$config/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
    cat >"$config/ui_config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="font-scale" value="$1"/>
  </UI>
</Ardour>
XML
}

display=:$((200 + $$ % 500))
gui() { # SCALE_PERCENT: Ardour's GUI on a virtual display of its own, with the session open
    local scale=$1
    write_config $((1024 * scale))
    Xvfb "$display" -screen 0 $((16 * scale))x$((10 * scale))x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    openbox >/dev/null 2>&1 &
    pids+=($!)
    ardour -n -a "$session/s8.ardour" >"$work/ardour.log" 2>&1 &
    ardour_pid=$!
    pids+=($ardour_pid)
    # Dialogs on the way (a changed engine device) are answered with their default button.
    local main=""
    for _ in $(seq 120); do
        main=$(xdotool search --onlyvisible --name 's8 - Ardour' 2>/dev/null | head -1 || true)
        [ -n "$main" ] && break
        xdotool key Return 2>/dev/null || true
        sleep 1
    done
    [ -n "$main" ] || { echo "Ardour never showed its session" >&2; tail "$work/ardour.log" >&2; exit 1; }
    sleep 3
    # The mixer, then a double click on the plugin in the track's strip: found on screen by the
    # colour Ardour gives an active plugin's entry, the one in the inactive generator track greyer.
    xdotool windowactivate --sync "$main" key alt+m
    sleep 3
    editor=""
    for _ in $(seq 10); do
        import -window root -depth 8 "rgb:$work/mixer.rgb"
        read -r x y < <(python3 - "$work/mixer.rgb" "$((16 * scale))" "$((10 * scale))" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
w, h = int(sys.argv[2]), int(sys.argv[3])
xs, ys = [], []
for y in range(0, h, 2):
    row = data[3 * w * y:3 * w * (y + 1)]
    for x in range(0, w, 2):
        if row[3 * x:3 * x + 3] == bytes((116, 54, 54)):
            xs.append(x)
            ys.append(y)
print(sum(xs) // len(xs), sum(ys) // len(ys)) if xs else print("0 0")
PY
        )
        if [ "$x" != 0 ]; then
            xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
            sleep 3
        fi
        editor=$(xdotool search --onlyvisible --name '^dendrel$' 2>/dev/null | head -1 || true)
        [ -n "$editor" ] && break
        sleep 2
    done
    [ -n "$editor" ] || { echo "the plugin's editor never opened" >&2; exit 1; }
    sleep 3
}

quit_gui() {
    xdotool search --onlyvisible --name 's8 - Ardour' windowactivate --sync key ctrl+s 2>/dev/null
    sleep 2
    xdotool search --onlyvisible --name 's8 - Ardour' windowactivate --sync key ctrl+q 2>/dev/null
    for _ in $(seq 60); do kill -0 "$ardour_pid" 2>/dev/null || break; sleep 0.5; done
    kill "$ardour_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
}

# Where a control of the editor sits in its window, from the editor's own layout at its size:
# view N (1..4), "breed" (@) or "randomise" (E).
spot() {
    eval "$(xdotool getwindowgeometry --shell "$editor")"
    python3 - "$WIDTH" "$HEIGHT" "$1" <<'PY'
import sys
w, h, what = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
z = max(0.25, min(w / 332, h / 372))
m, row, gap = max(2, round(4 * z)), round(28 * z), round(8 * z)
side = max(8, min((w - 3 * m) // 2, (h - row - gap - 2 * m) // 2))
grid = 2 * side + m
left, top = (w - grid) // 2, max(m, (h - (grid + gap + row)) // 2)
if what in "1234":
    n = int(what) - 1
    print(left + (n % 2) * (side + m) + side // 2, top + (n // 2) * (side + m) + side // 2)
else:
    across = grid / 324
    x = {"breed": 222 + 25, "randomise": 276 + 24}[what] - 4
    print(left + round(x * across), top + grid + gap + row // 2)
PY
}
click() {
    read -r x y < <(spot "$1")
    xdotool mousemove --window "$editor" "$x" "$y" click 1
    sleep 1.5
}

# The plugin's saved state and the host's slot control, from the session file.
saved() {
    python3 - "$session" <<'PY'
import glob, re, sys
session = sys.argv[1]
xml = open(session + "/s8.ardour").read()
proc = re.search(r'<Processor id="\d+" name="dendrel".*?</Processor>', xml, re.S).group(0)
slot = re.search(r'<Port symbol="slot" value="([^"]*)"', proc).group(1)
state = re.search(r'state-dir="([^"]*)"', proc).group(1)
ttl = open(glob.glob("%s/plugins/*/%s/state.ttl" % (session, state))[0]).read()
patch = re.search(r'<urn:dendrel:lv2:dendrel#patch>\s+"""(.*?)"""', ttl, re.S).group(1).split()
print("slot control %s, state slot %d, genomes %s" % (slot, int(patch[1]) + 1, " ".join(patch[2:])))
PY
}

export_session() {
    local log=$work/export.log
    for attempt in $(seq 15); do
        rm -f "$2"
        ardour7-export -b float -o "$2" "$session" "$1" >"$log" 2>&1 || true
        grep -q '^\* Done' "$log" && [ -s "$2" ] && return 0
    done
    echo "export failed:" >&2
    cat "$log" >&2
    exit 1
}
samples() { python3 - "$1" <<'PY'
import struct, sys, hashlib
b = open(sys.argv[1], "rb").read()
p = 12
while p + 8 <= len(b):
    kind, size = b[p:p + 4], struct.unpack("<I", b[p + 4:p + 8])[0]
    if kind == b"data":
        print(hashlib.sha256(b[p + 8:p + 8 + size]).hexdigest())
    p += 8 + size + (size & 1)
PY
}

status=0
echo "== Ardour at 100 %, the editor open"
gui 100
import -window root "$out/ardour-editor-100.png"
click 2
click breed
click randomise
xdotool mousemove --window "$editor" 5 5 key --window "$editor" ctrl+z
sleep 1.5
import -window root "$out/ardour-editor-100-after.png"
quit_gui
after=$(saved)
echo "after view 2, @, E, Ctrl+Z: ${after%% genomes*}"
case "$after" in
"slot control 2, state slot 2,"*) ;;
*) echo "FAILED: the host's slot control and the state should both say slot 2"; status=1 ;;
esac
# Undone to the breed: the other slots are slot 2 with a few bytes drawn afresh, not random.
if python3 - "${after##*genomes }" <<'PY'
import sys
n = [int(x) for x in sys.argv[1].split()]
g = [n[144 * s:144 * (s + 1)] for s in range(4)]
changed = [sum(a != b for a, b in zip(g[s], g[1])) for s in range(4)]
print("bytes differing from slot 2 per slot: %s" % changed)
sys.exit(0 if all(c < 30 for c in changed) else 1)
PY
then :; else echo "FAILED: Ctrl+Z did not bring back the bred slots"; status=1; fi

echo "== export, reopen at 200 % and save, export again"
export_session s8 "$work/first.wav"
gui 200
import -window root "$out/ardour-editor-200.png"
quit_gui
reopened=$(saved)
export_session s8 "$work/second.wav"
if [ "$(samples "$work/first.wav")" = "$(samples "$work/second.wav")" ]; then
    echo "exports before and after reopening: identical samples"
else
    echo "FAILED: the exports before and after reopening differ"; status=1
fi
if [ "$after" = "$reopened" ]; then
    echo "state after reopening and saving: unchanged"
else
    echo "FAILED: the state changed on reopening"; status=1
fi
echo "screenshots in $out: ardour-editor-100.png, ardour-editor-100-after.png, ardour-editor-200.png"
[ $status -eq 0 ] && echo "all checks passed" || echo "a check FAILED"
exit $status
