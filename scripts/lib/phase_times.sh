# Wall and CPU time of each phase of a script run, printed as one table at its end so the README can
# quote a run's figures as they are. A phase that failed says so there, and the tests that failed in
# each build are named after it: a CI log may keep only its tail. The CPU seconds (user and system, of the script and of every
# program it ran) stay true on a machine that others load too, where the wall time grows with them.

# Clock ticks of /proc/PID/stat's CPU counters.
ZERCAM_CLOCK_TICKS=$(getconf CLK_TCK)

# cpu_ticks VAR: VAR becomes the CPU clock ticks, user and system, that this shell and its children
# that have ended took so far. A child counts once it is waited for, with every descendant it
# waited for in turn: a phase waits for its programs, so they count in that phase.
cpu_ticks()
{
	local stat fields
	read -r stat <"/proc/$BASHPID/stat"
	# The fields after the command name, which may hold spaces; utime, stime, cutime and cstime
	# are the 14th to 17th of the line.
	read -ra fields <<<"${stat##*) }"
	printf -v "$1" '%d' $((fields[11] + fields[12] + fields[13] + fields[14]))
}

ZERCAM_PHASE_TIMES=()
ZERCAM_RUN_START=$EPOCHREALTIME
cpu_ticks ZERCAM_RUN_START_TICKS

# timed_phase NAME COMMAND...: runs COMMAND, records its wall and CPU time and its status under NAME
# and returns its status.
timed_phase()
{
	local name=$1 start=$EPOCHREALTIME start_ticks end_ticks status=0
	cpu_ticks start_ticks
	shift
	"$@" || status=$?
	cpu_ticks end_ticks
	ZERCAM_PHASE_TIMES+=("$(seconds_since "$start")	$(ticks_as_seconds $((end_ticks - start_ticks)))	$status	$name")
	return "$status"
}

# seconds_since START: whole seconds from START (an $EPOCHREALTIME reading) to now.
seconds_since()
{
	local now=${EPOCHREALTIME//[.,]/} then=${1//[.,]/}
	echo $(((now - then + 500000) / 1000000))
}

# ticks_as_seconds TICKS: TICKS of CPU time in whole seconds.
ticks_as_seconds()
{
	echo $((($1 + ZERCAM_CLOCK_TICKS / 2) / ZERCAM_CLOCK_TICKS))
}

# print_phase_times: the phases so far and the whole run, wall and CPU seconds each, then the tests
# that failed in each build folder the run tested.
print_phase_times()
{
	local line wall cpu status name outcome end_ticks failed
	echo "== seconds per phase: wall, CPU (user and system)"
	for line in "${ZERCAM_PHASE_TIMES[@]}"; do
		IFS=$'\t' read -r wall cpu status name <<<"$line"
		outcome=
		[ "$status" = 0 ] || outcome="  FAILED (exit $status)"
		printf '%6d %7d  %s%s\n' "$wall" "$cpu" "$name" "$outcome"
	done
	cpu_ticks end_ticks
	printf '%6d %7d  %s\n' "$(seconds_since "$ZERCAM_RUN_START")" \
		"$(ticks_as_seconds $((end_ticks - ZERCAM_RUN_START_TICKS)))" "total"
	# CTest leaves a folder's last list of failures until a run fails again: only this run's count.
	for failed in $(find build/*/Testing/Temporary -name LastTestsFailed.log -size +0 \
		-newermt "@${ZERCAM_RUN_START%[.,]*}" 2>/dev/null); do
		echo "== tests that failed in ${failed%%/Testing/*}"
		cat "$failed"
	done
}
