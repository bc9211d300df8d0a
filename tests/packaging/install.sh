#!/usr/bin/env bash
# The installation into a fresh prefix: the helpers that are built, each with its manual page and
# the data it reads beside it, and nothing else (no test client, no library, no header).
source "$HARNESS"
: "${BUILD_DIR:?}" "${HELPERS_DIR:?}" "${MAN_DIR:?}"

HELPERS=(audio-tap region-picker wheel-nudge face-finder page-binder click-watch)
prefix="$TEST_TMP/prefix"
check "install succeeds" cmake --install "$BUILD_DIR" --prefix "$prefix"
libexec="$prefix/$HELPERS_DIR"
man1="$prefix/$MAN_DIR/man1"

is_helper() { local h; for h in "${HELPERS[@]}"; do [ "$1" = "$h" ] && return 0; done; return 1; }

# Every built helper is installed, runnable, with its page.
for helper in "${HELPERS[@]}"; do
  [ -x "$BIN_DIR/$helper" ] || continue
  check "$helper: installed" test -x "$libexec/$helper"
  check "$helper: manual page installed" cmp -s "$man1/$helper.1" "$SOURCE_DIR/$helper/$helper.1"
done

# Nothing else: each installed file is a helper, a helper's page, or a file that a helper reads or
# loads from beside it (a model, a module), which the build also placed beside the built helpers
# (the same bytes, so the same relative lookup finds it).
while IFS= read -r -d '' file; do
  rel=${file#"$prefix"/}
  name=$(basename "$file")
  case $(dirname "$file") in
    "$libexec")
      if [ -x "$file" ]; then
        check "$rel is a helper" is_helper "$name"
      else
        check "$rel is placed beside the built helpers too" cmp -s "$file" "$BIN_DIR/$name"
      fi ;;
    "$man1")
      check "$rel is the page of an installed helper" test -x "$libexec/${name%.1}" ;;
    *)
      check "$rel belongs to no helper" false ;;
  esac
done < <(find "$prefix" \( -type f -o -type l \) -print0)

# An installed helper runs from its new place.
if [ -x "$libexec/wheel-nudge" ]; then
  run_helper "$libexec/wheel-nudge"
  expect_eq "installed wheel-nudge runs: status" "$RC" 1
  check "installed wheel-nudge runs: usage line" grep -qx 'usage: wheel-nudge <x> <y> <pixels>' "$ERR"
fi

finish
