#!/bin/sh
# Runs a compile command of nvcc and keeps what it printed beside its output
# file, as <output>.ptxas.txt: with --resource-usage (or -Xptxas=-v) that is
# ptxas's account of every kernel's registers, stack and spills, which the
# build's checks read. The text is printed as well, as the compile would have.
#   keep_ptxas_report.sh nvcc ... -o <output>
output=
next_is_output=0
for arg in "$@"; do
  if [ "$next_is_output" = 1 ]; then output=$arg; fi
  next_is_output=0
  if [ "$arg" = "-o" ]; then next_is_output=1; fi
done
log=$("$@" 2>&1)
status=$?
if [ -n "$log" ]; then printf '%s\n' "$log" >&2; fi
if [ -n "$output" ]; then printf '%s\n' "$log" >"$output.ptxas.txt"; fi
exit $status
