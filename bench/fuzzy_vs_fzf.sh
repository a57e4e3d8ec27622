#!/usr/bin/env bash
# Times bench_fuzzy and `fzf --filter` on the same corpus, whole processes (reading included),
# for each query; prints the ratio bench_fuzzy / fzf (below 1: bench_fuzzy is faster). Each time
# is the best of five runs.
# usage: bench/fuzzy_vs_fzf.sh BUILD_DIR [QUERY...]
set -euo pipefail
build=${1:?usage: fuzzy_vs_fzf.sh BUILD_DIR [QUERY...]}
shift
queries=("$@")
[ ${#queries[@]} -eq 0 ] && queries=(a src mn doc 写真 readme cfgjs)
here=$(cd "$(dirname "$0")" && pwd)
corpus=$(mktemp /tmp/fuzzy-corpus.XXXXXX)
trap 'rm -f "$corpus"' EXIT
python3 "$here/make_fuzzy_corpus.py" "$corpus"

best() { # best wall time in ms of five runs of the command
    local min=""
    for _ in 1 2 3 4 5; do
        local start end ms
        start=$(date +%s%N)
        "$@" >/dev/null || true # fzf answers 1 when nothing matches
        end=$(date +%s%N)
        ms=$(( (end - start) / 1000000 ))
        if [ -z "$min" ] || [ "$ms" -lt "$min" ]; then min=$ms; fi
    done
    echo "$min"
}

printf '%-10s %10s %10s %8s\n' query bench_ms fzf_ms ratio
for q in "${queries[@]}"; do
    ours=$(best "$build/bin/bench_fuzzy" "$corpus" "$q")
    theirs=$(best sh -c 'fzf --filter "$1" < "$2"' sh "$q" "$corpus")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-10s %10s %10s %8s\n' "$q" "$ours" "$theirs" "$ratio"
done
