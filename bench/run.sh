#!/usr/bin/env bash
# The performance benchmark: measures (bench/measure.sh writes the raw figures to a file), then reports (bench/report.sh prints their medians against the targets in bench/targets.md).
#
# Usage: bench/run.sh   with the BENCH_ settings bench/measure.sh describes, and
#   BENCH_FIGURES=file   where the figures go (default build/bench-figures.tsv); `bench/report.sh
#                        FILE` prints their table again
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
figures=${BENCH_FIGURES:-$here/../build/bench-figures.tsv}
mkdir -p "$(dirname "$figures")"
"$here/measure.sh" "$figures"
"$here/report.sh" "$figures"
