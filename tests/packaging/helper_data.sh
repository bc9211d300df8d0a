#!/usr/bin/env bash
# A helper's run-time data the way a helper ships it, in a small project of its own: one file from
# the source folder and one fetched at build time (fetch_pinned on a file:// URL), placed beside the
# built program by helper_data(), installed beside the installed one by install_helper() and
# helper_data(), and found by the program from its own location in both places.
source "$HARNESS"
: "${SOURCE_DIR:?SOURCE_DIR must name the source tree}"

project="$TEST_TMP/project"
mkdir -p "$project"
printf 'table from the source folder\n' >"$project/demo-table.txt"
printf 'weights fetched at build time\n' >"$TEST_TMP/demo-weights.bin"
weights_sha=$(sha256sum "$TEST_TMP/demo-weights.bin" | cut -d' ' -f1)
printf '.TH DEMO-HELPER 1\n.SH NAME\ndemo-helper \\- a helper of the test\n' >"$project/demo-helper.1"
cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(native-helpers CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY \${CMAKE_BINARY_DIR}/bin)
include_directories($SOURCE_DIR)
include($SOURCE_DIR/cmake/Helpers.cmake)
include($SOURCE_DIR/cmake/FetchPinned.cmake)
fetch_pinned(demo_weights URL file://$TEST_TMP/demo-weights.bin SHA256 $weights_sha
  OUTPUT_VARIABLE weights)
add_executable(demo-helper $SOURCE_DIR/platform/tests/data_path_probe.cpp)
install_helper(demo-helper)
helper_data(demo-helper FILES demo-table.txt \${weights} DEPENDS demo_weights)
CMAKE

build="$TEST_TMP/build"
check "configure" cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
check "building the helper alone places its data" cmake --build "$build" --target demo-helper >/dev/null

# found NAME PROGRAM DIR FILE CONTENT: PROGRAM finds FILE in DIR with CONTENT (run from /, far
# from both places).
cd /
found() {
  local name=$1 program=$2 dir=$3 file=$4 content=$5
  run_helper "$program" "$file"
  expect_eq "$name: status" "$RC" 0
  check "$name: read from beside the program" cmp -s "$OUT" <(printf '%s\n%s\n' "$dir/$file" "$content")
}
bin=$(cd "$build/bin" && pwd -P)
found "build tree, source file" "$bin/demo-helper" "$bin" demo-table.txt 'table from the source folder'
found "build tree, fetched file" "$bin/demo-helper" "$bin" demo-weights.bin 'weights fetched at build time'

prefix="$TEST_TMP/prefix"
check "install" cmake --install "$build" --prefix "$prefix" >/dev/null
libexec="$prefix/libexec/native-helpers"
found "installed, source file" "$libexec/demo-helper" "$libexec" demo-table.txt 'table from the source folder'
found "installed, fetched file" "$libexec/demo-helper" "$libexec" demo-weights.bin 'weights fetched at build time'
check "installed, manual page" test -f "$prefix/share/man/man1/demo-helper.1"

finish
