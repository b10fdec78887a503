#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
set -euo pipefail
packages=(
    build-essential cmake pkg-config clang libclang-rt-dev
    libfltk1.3-dev libgtest-dev libgmock-dev libbenchmark-dev
    libsndfile1-dev lv2-dev liblilv-dev lilv-utils sordi
    xvfb xauth x11-apps xdotool libxtst-dev imagemagick valgrind
    libsamplerate0-dev libsuil-dev jalv jackd2 libjack-jackd2-dev
    portaudio19-dev libasound2-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
