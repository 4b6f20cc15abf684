#!/usr/bin/env bash
# demo.sh - runs the TAB commands of demo.field on the example survey.
#
#   bash examples/demo.sh BIN_DIR
#
# Makes the data file PEOPLE from people.csv and the matrix file SALES.M from
# sales.csv with tmk, copies demo.field and kinds.field, activates each TAB
# line of the copies in turn through edhost, and prints the fields with their
# tables.
set -euo pipefail

bin=${1:-build/bin}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/tmk" import "$here/people.csv" "$work/PEOPLE.TMK" --type SEX=S1 --type REGION=S1 \
  --type AGE=1 --type W=4 >/dev/null
cp "$here/demo.field" "$work/demo.field"

"$bin/tmk" matrix "$here/sales.csv" "$work/SALES.M" >/dev/null
cp "$here/kinds.field" "$work/kinds.field"

# Activates every TAB line of a field in turn (the lines are found before any
# result is written) and prints the field with its tables.
run_field() {
  local field=$1 line
  for line in $(grep -n '^ TAB ' "$field" | cut -d: -f1); do
    "$bin/edhost" run "$field" "$line" --data-dir "$work" --screen-off >/dev/null
  done
  cat "$field"
}

echo "=== demo.field: TAB on the data file PEOPLE ==="
run_field "$work/demo.field"
echo
echo "=== kinds.field: an edit-field table, a data list and a matrix file ==="
run_field "$work/kinds.field"
