#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
set -euo pipefail
packages=(
    build-essential cmake pkg-config clang libclang-rt-dev clang-format
    # fluid: FLTK's CMake files import the fluid program, which libfltk1.3-dev only recommends.
    libfltk1.3-dev fluid libx11-dev libxext-dev libgtest-dev libgmock-dev libbenchmark-dev
    libsndfile1-dev libflac-dev lv2-dev liblilv-dev lilv-utils sordi
    xvfb xauth x11-apps xdotool libxtst-dev imagemagick valgrind
    libsamplerate0-dev libsuil-dev jalv jackd2 libjack-jackd2-dev
    portaudio19-dev libasound2-dev sox
    libgtk2.0-0
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Another package manager (on a fresh desktop, the upgrades it runs at boot) may hold apt's locks
# for a few minutes: wait for it instead of failing. apt waits for dpkg's lock by itself, but not
# for the package lists' lock that "update" takes, so a failed attempt is retried until then.
lock_wait=300
apt_get() {
    local log status start=$SECONDS waited=0 told=""
    log=$(mktemp)
    while :; do
        status=0
        $sudo apt-get -o DPkg::Lock::Timeout=$((waited > 0 ? lock_wait - waited : 0)) "$@" \
            2>"$log" || status=$?
        waited=$((SECONDS - start))
        if [ $status -eq 0 ] || ! grep -q "Could not get lock" "$log" || [ $waited -ge $lock_wait ]; then
            cat "$log" >&2
            rm -f "$log"
            return $status
        fi
        if [ -z "$told" ]; then
            told=yes
            echo "install-deps: another package manager is at work" \
                "($(grep -m 1 -o 'Could not get lock.*' "$log"));" \
                "waiting up to $((lock_wait / 60)) minutes for it to finish" >&2
        fi
        sleep 5
        waited=$((SECONDS - start))
    done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
