#!/usr/bin/env bash
# Starts MEDIASIM --pipeline on ROOT (its output in LOG), runs PROGRAM with the simulated camera on
# that root once the service is ready, then stops the service and waits for it. The status is
# PROGRAM's, or 3 when the service could not start.
#
# Usage: with_mediasim.sh MEDIASIM ROOT LOG PROGRAM ARGS...
set -uo pipefail
mediasim=$1 root=$2 log=$3
shift 3
"$mediasim" --root "$root" --pipeline >"$log" 2>&1 &
service=$!
until grep -q 'READY' "$log"; do
	kill -0 "$service" 2>/dev/null || { cat "$log"; exit 3; }
	sleep 0.05
done
status=0
ZERCAM_SIM=1 ZERCAM_ROOT=$root "$@" || status=$?
kill -TERM "$service"
wait "$service"
exit $status
