#!/bin/sh
# The demo against damaged stored files: each case must end at once, report an ERROR and leave the
# stored file as it was. Usage: demo_test.sh <path of tessel-demo>
set -u
demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A FIFO named like the registry: the demo must not wait for a writer.
export TESSEL_DATA_ROOT="$work/fifo"
unset TESSEL_SETTINGS
mkdir -p "$TESSEL_DATA_ROOT/AppData"
mkfifo "$TESSEL_DATA_ROOT/AppData/tessel.registry"
timeout 20 "$demo" 2>"$work/fifo.log"
status=$?
[ "$status" -eq 0 ] || fail "demo with a FIFO registry ended with $status"
grep -q '\[ERROR\] : Registry load failed' "$work/fifo.log" || fail "no ERROR about the FIFO registry"
[ -p "$TESSEL_DATA_ROOT/AppData/tessel.registry" ] || fail "the FIFO was replaced"

# A settings file that is named but broken: one ERROR per run, the registry untouched, twice.
export TESSEL_DATA_ROOT="$work/settings"
timeout 20 "$demo" 2>/dev/null || fail "first run without settings failed"
registry="$TESSEL_DATA_ROOT/AppData/tessel.registry"
[ -f "$registry" ] || fail "no registry after the first run"
before=$(cksum <"$registry")
printf '{"registryKey": "00' >"$work/settings.json"
export TESSEL_SETTINGS="$work/settings.json"
for run in 1 2; do
  timeout 20 "$demo" 2>"$work/settings$run.log" || fail "run $run with broken settings failed"
  count=$(grep -c '\[ERROR\] Settings: Running without the deployment settings' "$work/settings$run.log")
  [ "$count" -eq 1 ] || fail "run $run logged $count settings ERRORs"
  if grep -q '"registryKey": "00' "$work/settings$run.log"; then fail "run $run logged the settings"; fi
  [ "$(cksum <"$registry")" = "$before" ] || fail "run $run changed the registry"
done
exit $failed
