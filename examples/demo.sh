#!/usr/bin/env bash
# demo.sh - runs the TAB commands of demo.field on the example survey.
#
#   bash examples/demo.sh BIN_DIR
#
# Makes the data file PEOPLE from people.csv with tmk, copies demo.field,
# activates each TAB line of the copy in turn through edhost (results go
# to the end of the field), and prints the field with its tables.
set -euo pipefail

bin=${1:-build/bin}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/tmk" import "$here/people.csv" "$work/PEOPLE.TMK" --type SEX=S1 --type REGION=S1 \
  --type AGE=1 --type W=4 >/dev/null
cp "$here/demo.field" "$work/demo.field"

# The command lines, found before any result is written.
lines=$(grep -n '^ TAB ' "$work/demo.field" | cut -d: -f1)
for line in $lines; do
  "$bin/edhost" run "$work/demo.field" "$line" --data-dir "$work" --screen-off >/dev/null
done
cat "$work/demo.field"
