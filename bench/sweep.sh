#!/usr/bin/env bash
# The long sweep: draw_frame and the portable renderer, with each extended type, against the
# reference loop for PAIRS random coefficient pairs within the loop's ranges (default
# 10,000,000), each pair through both coordinate textures, spread over every processor, each
# process with a seed of its own.
#   bench/sweep.sh [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-10000000}
if ! [[ $pairs =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bench/sweep.sh [PAIRS]  (a whole number of coefficient pairs)" >&2
    exit 2
fi
. tools/packages.sh
need_packages "${build_packages[@]}" "${test_packages[@]}"
cmake --preset release -DMORVALE_TESTS=ON >/dev/null
cmake --build --preset release -j "$(nproc)" --target fast_renderer_columns_test fast_renderer_rows_test
processes=$(nproc)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
for ((p = 0; p < processes; ++p)); do
    share=$((pairs / processes + (p < pairs % processes ? 1 : 0)))
    [[ $share -gt 0 ]] || continue
    (
        for coordinate in columns rows; do
            MORVALE_SWEEP_PAIRS=$share MORVALE_SWEEP_SEED=$((1000 + p)) \
                "build/release/fast_renderer_${coordinate}_test" \
                --gtest_filter='*RandomPairs*' >"$log/$coordinate-$p.txt" 2>&1 ||
                echo "$coordinate, seed $((1000 + p)): FAILED" >>"$log/failures.txt"
        done
    ) &
done
wait
grep -h 'random pairs' "$log"/*.txt | awk -F'[:,]' '
    { key = $1 "," $3; split($4, w, " "); split($5, c, " "); split($6, d, " ")
      p[key] += w[1]; px[key] += c[1]; diff[key] += d[1] }
    END { for (k in p) printf "%s: %.0f pairs, %.0f pixels compared, %.0f different\n", k, p[k], px[k], diff[k] }' | sort
if [[ -e $log/failures.txt ]]; then
    cat "$log/failures.txt"
    grep -h -A3 'Failure' "$log"/*-*.txt | head -20
    exit 1
fi
