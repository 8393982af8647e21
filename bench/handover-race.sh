#!/bin/bash
# The hand-over race: a window runs idle, a later start hands it an address, and the window gets
# SIGTERM 0 to 200 ms later (in steps of 20 ms, round by round). After each round the address is
# in the saved queue or in HandedOver exactly once, or the later start said that nothing was
# handed over (its box; the round then stops it). Each round runs under Xvfb with its own HOME,
# XDG_DATA_HOME and XDG_RUNTIME_DIR, so no user data is touched. Not run by ctest.
#
#   bench/handover-race.sh [ROUNDS] [GLEANERY] [SIGNAL] [ADDRESSES]
#                          (50, build/app/gleanery, TERM, 1 address per later start)
#
# Prints one line per round and a summary; exit 1 when a round fails.
set -u
rounds=${1:-50}
program=$(readlink -f "${2:-build/app/gleanery}")
signal=${3:-TERM}
per_start=${4:-1}
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$rounds" "$program" "$signal" "$per_start"
fi
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
export QTWEBENGINE_DISABLE_SANDBOX=1

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
    local i
    for ((i = 0; i < $2; ++i)); do
        eval "$1" && return 0
        sleep 0.1
    done
    return 1
}

# The addresses of round $1 that the saved queue and the hand-over folder name, one a line.
addresses_found() {
    local data=$XDG_DATA_HOME/Gleanery
    cat "$data"/Queue/*.GCJ "$data"/HandedOver/*.GCJ "$data"/HandedOver/*.params 2>/dev/null |
        tr '\0\r' '\n\n' | sed -n "s#^\(StartingWebAddress=\)\{0,1\}\(http://127\.0\.0\.1:9/race-$1-[0-9]*\.html\)\$#\2#p"
}

failed=0
declare -A outcomes
for ((round = 1; round <= rounds; ++round)); do
    delay=$(( (round - 1) % 11 * 20 ))
    root=$(mktemp -d /tmp/gleanery-race-XXXXXX)
    export HOME=$root/home XDG_DATA_HOME=$root/data XDG_RUNTIME_DIR=$root/run
    export XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache
    mkdir -p "$HOME/Documents" "$XDG_DATA_HOME/Gleanery" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    chmod 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Gleanery"
    printf '[Automation]\nShowJobQueue=1\nSaveQueueBetweenRuns=1\nStartJobsAutomatically=0\nFocusQueueOnJobAdd=0\n[Tips]\nShowOnStartup=0\n' \
        > "$XDG_DATA_HOME/Gleanery/Gleanery.INI"
    socket=$XDG_RUNTIME_DIR/Gleanery.Application.4
    addresses=()
    for ((n = 1; n <= per_start; ++n)); do addresses+=("http://127.0.0.1:9/race-$round-$n.html"); done

    "$program" > "$root/first.log" 2>&1 &
    first=$!
    if ! wait_for "[ -S '$socket' ]" 300; then
        echo "round $round: the first window did not start"; failed=$((failed + 1))
        kill -KILL $first 2>/dev/null; rm -rf "$root"; continue
    fi
    sleep 1  # idle: the start-up's own work is done

    "$program" "${addresses[@]}" > "$root/second.log" 2>&1 &
    second=$!
    sleep "$(printf '0.%03d' "$delay")"
    kill -"$signal" $first
    wait_for "! kill -0 $first 2>/dev/null" 200 || { kill -KILL $first; echo "round $round: the first window hung"; }
    wait $first 2>/dev/null

    # The later start handed over and ended, or holds the saved queue now and runs a window, or
    # shows that nothing was handed over.
    outcome=handed
    if ! wait_for "! kill -0 $second 2>/dev/null" 50; then
        if wait_for "[ \$(addresses_found $round | sort -u | wc -l) -ge $per_start ]" 300; then
            outcome=kept-by-later-start
        else
            outcome=said-not-handed
        fi
        kill -TERM $second
        wait_for "! kill -0 $second 2>/dev/null" 200 || kill -KILL $second
    fi
    wait $second 2>/dev/null
    rc=$?
    found=$(addresses_found $round | wc -l)
    distinct=$(addresses_found $round | sort -u | wc -l)
    ok=yes
    if [ "$found" -ne "$distinct" ]; then
        ok=no  # an address twice
    elif [ "$outcome" = said-not-handed ] && [ "$found" -ne 0 ]; then
        ok=no  # said it was not handed over, and it was
    elif [ "$outcome" != said-not-handed ] && { [ "$found" -ne "$per_start" ] || [ $rc -ne 0 ]; }; then
        ok=no
    fi
    [ $ok = yes ] || failed=$((failed + 1))
    outcomes[$outcome]=$(( ${outcomes[$outcome]:-0} + 1 ))
    echo "round $round: SIG$signal after ${delay} ms: $outcome, later start exit $rc, $found of $per_start addresses kept ($distinct distinct): $ok"
    [ $ok = yes ] && rm -rf "$root" || echo "  kept for a look: $root"
done
summary=""
for key in "${!outcomes[@]}"; do summary+=" $key=${outcomes[$key]}"; done
echo "rounds: $rounds, failed: $failed;$summary"
[ $failed -eq 0 ]
