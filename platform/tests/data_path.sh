#!/usr/bin/env bash
# A data file copied beside a program is found from the program's own location: from another
# working directory, through a symbolic link, started by a bare name from PATH, and after the
# program and its file have been moved together, as an installation moves them.
source "$HARNESS"

PROBE="$BIN_DIR/data-path-probe"
DATA=data-path-probe.txt
CONTENT='found beside the program'

# expect_found NAME DIR: the last run printed DIR/$DATA and the file's content, status 0.
expect_found() {
  expect_eq "$1: status" "$RC" 0
  check "$1: path and content" cmp -s "$OUT" <(printf '%s\n%s\n' "$2/$DATA" "$CONTENT")
}

check "the build placed the file beside the program" test -f "$BIN_DIR/$DATA"
bin=$(cd "$BIN_DIR" && pwd -P)

cd /
run_helper "$PROBE" "$DATA"
expect_found "from /" "$bin"

mkdir -p "$TEST_TMP/links"
ln -s "$PROBE" "$TEST_TMP/links/probe"
cd "$TEST_TMP/links"
run_helper ./probe "$DATA"
expect_found "through a link" "$bin"

run_helper /usr/bin/env PATH="$TEST_TMP/links" probe "$DATA"
expect_found "by name from PATH" "$bin"

mkdir -p "$TEST_TMP/moved/libexec"
cp "$PROBE" "$BIN_DIR/$DATA" "$TEST_TMP/moved/libexec/"
moved=$(cd "$TEST_TMP/moved/libexec" && pwd -P)
cd "$TEST_TMP"
run_helper moved/libexec/data-path-probe "$DATA"
expect_found "moved with its file" "$moved"

# Beside the program means beside it: a file of that name in the working directory is not taken.
rm "$TEST_TMP/moved/libexec/$DATA"
cp "$BIN_DIR/$DATA" "$TEST_TMP/$DATA"
run_helper moved/libexec/data-path-probe "$DATA"
expect_eq "moved without its file: status" "$RC" 1
check "moved without its file: reported missing" \
  cmp -s "$OUT" <(printf '%s\n%s\n' "$moved/$DATA" missing)

finish
