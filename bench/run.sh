#!/bin/bash
# Runs the Dataset's, the spreadsheet's, the reading and the inventory benchmarks at 250 k, 1 M
# and 4 M movement rows and ends each figure that has a target with "ok" or "FAIL"; then how
# the 4 M figures grow over the 1 M ones (sorts and groups no faster than the rows: <= 4.5x;
# inserts and moves <= 2x), timed at both sizes by turns.
# Usage: bench/run.sh [build folder] [row counts...]   (default: build 250000 1000000 4000000)
# The full output of every run goes to <build>/bench-logs/.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(250000 1000000 4000000)
build=$(cd "$build" && pwd)
cmake --build "$build" -j2 --target bench_dataset bench_grid bench_load bench_inventory >/dev/null || exit 1
logs=$build/bench-logs
mkdir -p "$logs"
# The generated data sets are found relative to the build folder.
cd "$build" || exit 1

failed=0
figure() { # log, label pattern -> the first number after it
    sed -n "s/^$2[^0-9]*\([0-9.]*\) .*/\1/p" "$1" | head -1
}
for n in "${sizes[@]}"; do
    for b in bench_dataset bench_grid bench_load bench_inventory; do
        log=$logs/$b-$n.txt
        args=("$n")
        # Runs of the Dataset's benchmark: its ratio has the least room, so more of them where
        # they are short.
        [ "$b" = bench_dataset ] && args+=($([ "$n" -le 1000000 ] && echo 15 || echo 9))
        echo "== $b $n rows"
        QT_QPA_PLATFORM=offscreen "$build/bench/$b" "${args[@]}" >"$log" 2>&1 || { echo "  $b crashed: FAIL"; failed=1; }
        grep -E ' (ok|FAIL)$' "$log" | sed 's/^/  /'
        grep -q ' FAIL$' "$log" && failed=1
    done
done

# The growth from 1 M to 4 M rows: the sorts, groupings, inserts and moves timed again at both
# sizes by turns, three rounds, each figure the median of its rounds. Run minutes apart, the two
# sizes would meet this machine at different speeds (it changes by half over minutes).
if [[ " ${sizes[*]} " == *" 1000000 "* && " ${sizes[*]} " == *" 4000000 "* ]]; then
    echo "== growth from 1 M to 4 M rows (the steps alone, at both sizes by turns, medians of 3 rounds)"
    declare -A label=([sort]="sort, slowest column:" [group]="group, slowest column:" [insert]="insert a row:"
        [insertg]="insert a row, grouped by id_loc:" [move]="edit moving a row to another group:")
    declare -A got
    for round in 1 2 3; do
        for n in 1000000 4000000; do
            log=$logs/bench_grid-steps-$n-$round.txt
            QT_QPA_PLATFORM=offscreen "$build/bench/bench_grid" "$n" steps >"$log" 2>&1 ||
                { echo "  bench_grid $n steps crashed: FAIL"; failed=1; }
            for name in "${!label[@]}"; do
                got[$name,$n]+=" $(figure "$log" "${label[$name]}")"
            done
        done
    done
    middle() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
    for k in sort:4.5 group:4.5 insert:2 insertg:2 move:2; do
        name=${k%%:*} limit=${k##*:}
        a=$(middle <<<"${got[$name,1000000]:-}") b=$(middle <<<"${got[$name,4000000]:-}")
        if [ -z "$a" ] || [ -z "$b" ]; then
            echo "  $name: no figure FAIL"
            failed=1
            continue
        fi
        line=$(awk -v a="$a" -v b="$b" -v l="$limit" -v n="$name" -v ra="${got[$name,1000000]}" -v rb="${got[$name,4000000]}" \
            'BEGIN { r = a > 0 ? b / a : 0; printf "  %s: %.4f s at 1 M (%s), %.4f s at 4 M (%s) = %.2fx (target <= %sx) %s\n", n, a, substr(ra, 2), b, substr(rb, 2), r, l, (r <= l ? "ok" : "FAIL") }')
        echo "$line"
        [[ $line == *FAIL ]] && failed=1
    done
fi
exit $failed
