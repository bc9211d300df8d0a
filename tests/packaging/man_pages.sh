#!/usr/bin/env bash
# The manual page of every helper, built or not yet: present in the helper's folder, renders
# without a single groff warning, names its program, and has the sections a reader looks for.
source "$HARNESS"
: "${SOURCE_DIR:?SOURCE_DIR must name the source tree}"

HELPERS=(audio-tap region-picker wheel-nudge face-finder page-binder click-watch)

# renders_cleanly PAGE: groff with every warning on, as man(1) formats it, says nothing.
renders_cleanly() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 -K utf8 "$1" 2>&1) || return 1
  [ -z "$warnings" ] || { printf '%s\n' "$warnings" >&2; return 1; }
}
# man_formats PAGE: man(1) shows the page as a reader gets it, with nothing on standard error.
man_formats() {
  local err="$TEST_TMP/man.err"
  MANWIDTH=80 MAN_KEEP_FORMATTING=0 man -l "$1" >/dev/null 2>"$err" && [ ! -s "$err" ]
}
# has_section PAGE NAME
has_section() { grep -qx ".SH \"\\?$2\"\\?" "$1"; }

for helper in "${HELPERS[@]}"; do
  page="$SOURCE_DIR/$helper/$helper.1"
  check "$helper: page present" test -f "$page" || continue
  check "$helper: renders without warnings" renders_cleanly "$page"
  check "$helper: title is the program" grep -q "^\\.TH ${helper^^} 1 " "$page"
  check "$helper: NAME line" grep -A1 -x '.SH NAME' "$page" | grep -q "^$helper \\\\- "
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT; do
    check "$helper: section $section" has_section "$page" "$section"
  done
  check "$helper: man -l formats it quietly" man_formats "$page"
done

finish
