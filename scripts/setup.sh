#!/usr/bin/env bash
# Installs the Debian packages the helpers and their tests need, when any is missing.
# Usage: scripts/setup.sh [build|test] [HELPER]   (build: what the helpers need; test adds
# GoogleTest, Google Benchmark and the servers and tools that the tests and benchmarks drive).
# With HELPER, a build of that helper alone: the face model's build-time tools only for face-finder.
set -euo pipefail

BUILD_PKGS=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev libdeflate-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev libtiff-dev libheif-dev libexif-dev
  liblcms2-dev
  libx11-dev libxrandr-dev libxtst-dev libxext-dev
  libpulse-dev
  rapidjson-dev libcairo2-dev libpango1.0-dev
  libdnnl-dev nettle-dev
  libwayland-dev wayland-protocols libxkbcommon-dev
)
# The face model's weights export at build time, a step of face-finder's build alone.
MODEL_PKGS=(python3-onnx python3-numpy)
TEST_PKGS=(
  libgtest-dev libgmock-dev libbenchmark-dev libxres-dev
  xvfb xauth xdotool x11-xserver-utils x11-utils
  pulseaudio pulseaudio-utils sox
  pipewire pipewire-pulse wireplumber dbus-daemon
  qpdf poppler-utils imagemagick libheif-examples
  img2pdf hyperfine time strace python3 fonts-dejavu-core
  groff-base man-db openbox sway grim
  clang libclang-rt-14-dev
  python3-skimage opencv-doc python3-matplotlib python3-pil
  opencv-data libopencv-objdetect-dev libopencv-imgproc-dev libopencv-core-dev
)

# sway refuses to run as root: the Wayland tests start it as this unprivileged user.
make_sway_user() {
  if [ "$(id -u)" = 0 ] && ! id helpers-wayland >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin helpers-wayland
  fi
}
if [ "${1:-build}" = test ]; then trap make_sway_user EXIT; fi

want=("${BUILD_PKGS[@]}")
case ${2:-face-finder} in face-finder) want+=("${MODEL_PKGS[@]}") ;; esac
if [ "${1:-build}" = test ]; then want+=("${TEST_PKGS[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >/dev/null
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
