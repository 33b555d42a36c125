# Wall time of each phase of a script run, printed as one table at its end so the README can quote
# a run's figures as they are.

ZERCAM_PHASE_TIMES=()
ZERCAM_RUN_START=$EPOCHREALTIME

# timed_phase NAME COMMAND...: runs COMMAND, records its wall time under NAME and returns its status.
timed_phase()
{
	local name=$1 start=$EPOCHREALTIME status=0
	shift
	"$@" || status=$?
	ZERCAM_PHASE_TIMES+=("$(seconds_since "$start")	$name")
	return "$status"
}

# seconds_since START: whole seconds from START (an $EPOCHREALTIME reading) to now.
seconds_since()
{
	local now=${EPOCHREALTIME//[.,]/} then=${1//[.,]/}
	echo $(((now - then + 500000) / 1000000))
}

# print_phase_times: the phases so far and the whole run's wall time, in seconds.
print_phase_times()
{
	local line
	echo "== wall time per phase, seconds"
	for line in "${ZERCAM_PHASE_TIMES[@]}"; do
		printf '%6d  %s\n' "${line%%	*}" "${line#*	}"
	done
	printf '%6d  %s\n' "$(seconds_since "$ZERCAM_RUN_START")" "total"
}
