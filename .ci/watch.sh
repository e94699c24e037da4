#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vorpa::watch as programs that nobody here wrote see it, served by
# vorpa-demo: a Prometheus server scraping two demos, headless Chromium on
# the live page with a hostile file name, a page in Chromium rebinding a
# name to loopback, curl and Prometheus over TLS with basic auth and client
# certificates, and a load of clients while the demo hashes.  The tests of
# the library itself (the Prometheus client's parsers, faults, the page in
# Chromium) are in every tree's ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

# `bash .ci/watch.sh outside` makes the checks that hold on a busy machine,
# `bash .ci/watch.sh load` the two that time the server and the page and so
# need it quiet; no argument: both.
part=${1:-all}
case $part in
  all | outside | load) ;;
  *) echo "usage: $0 [outside|load]" >&2; exit 2 ;;
esac
demo=$checked_tree/demo/vorpa-demo
sample_server=$checked_tree/watch/tests/vorpa_watch_sample_server
work=$PWD/build/watch-checks/$part
rm -rf "$work"
mkdir -p "$work"
built "$demo" "$sample_server"
bash .ci/install-missing python3 curl openssl prometheus chromium

if [[ $part != load ]]; then
step "watch: skipped, naming its package, where libcrypt is not found"
# pkg-config that looks in an empty directory finds no libcrypt.pc.
rm -rf build/watch-skip
PKG_CONFIG_LIBDIR="$work/no-pc-files" PKG_CONFIG_PATH="" \
  cmake -S . -B build/watch-skip -G Ninja -DVORPA_BUILD_TESTS=OFF -DVORPA_BUILD_BENCH=OFF \
  >"$work/skip.log"
grep -q 'vorpa::watch skipped: install libcrypt-dev' "$work/skip.log" ||
  { cat "$work/skip.log" >&2; echo "no skip message naming the package" >&2; exit 1; }
cmake --build build/watch-skip >/dev/null
[[ ! -e build/watch-skip/watch/libvorpa-watch.a ]] || { echo "watch built without libcrypt" >&2; exit 1; }

step "watch: promtool check metrics finds nothing to say of the text exposition, with a job that failed"
# The demo's below has no job families: this one has them.
timeout 60 "$sample_server" --job failed < <(sleep 50) >"$work/sample.out" 2>/dev/null &
sample_pid=$!
for _ in $(seq 100); do [[ -s "$work/sample.out" ]] && break; sleep 0.1; done
sample_url=$(head -n 1 "$work/sample.out")
# promtool reads the text format only; OpenMetrics is checked by the
# Prometheus client's own parser in the watch tests.
timeout 10 curl -sf "${sample_url}metrics" >"$work/promtool.txt"
timeout 10 promtool check metrics <"$work/promtool.txt" ||
  { kill "$sample_pid"; echo "promtool check metrics failed" >&2; exit 1; }
kill "$sample_pid" 2>/dev/null || true
wait "$sample_pid" 2>/dev/null || true

step "watch: a hashing demo's /metrics: promtool on the text format, the Prometheus client on both"
# promtool reads the text format only (it knows no stateset); the
# client's OpenMetrics parser is the strict one for the other.
timeout 60 "$demo" --plain --files 30 --mib 40 --max-rate 20 --large-mib 1 \
  --serve 127.0.0.1:0 --linger 1 >/dev/null 2>"$work/lint-demo.err" &
lint_pid=$!
lint_url=
for _ in $(seq 100); do
  lint_url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/lint-demo.err" | head -n 1 || true)
  [[ -n "$lint_url" ]] && break
  sleep 0.1
done
sleep 1  # into the hash phase, with its nested phases
timeout 10 curl -sf "${lint_url}metrics" >"$work/demo-metrics.txt"
timeout 10 curl -sf -H 'Accept: application/openmetrics-text; version=1.0.0' "${lint_url}metrics" \
  >"$work/demo-metrics.om"
wait "$lint_pid" || { echo "the demo failed: $(cat "$work/lint-demo.err")" >&2; exit 1; }
timeout 10 promtool check metrics <"$work/demo-metrics.txt" ||
  { echo "promtool check metrics failed on the demo's text format" >&2; exit 1; }
python3 - "$work/demo-metrics.txt" "$work/demo-metrics.om" <<'PYTHON'
import sys
sys.path.append("/usr/lib/python3/dist-packages")
from prometheus_client.openmetrics.parser import text_string_to_metric_families as parse_om
from prometheus_client.parser import text_string_to_metric_families as parse_text
text = [(f.name, len(f.samples)) for f in parse_text(open(sys.argv[1]).read())]
om = {f.name: f for f in parse_om(open(sys.argv[2]).read())}
for name in ("vorpa_phase_expected_bytes", "vorpa_phase_state", "vorpa_demo_read_bytes"):
    if name not in om or not om[name].samples:
        sys.exit(f"the demo's OpenMetrics has no {name}")
if om["vorpa_phase_state"].type != "stateset" or om["vorpa_phase_expected_bytes"].unit != "bytes":
    sys.exit("vorpa_phase_state is no stateset, or vorpa_phase_expected_bytes has no unit")
print(f"{len(text)} families in the text format, {len(om)} in OpenMetrics")
PYTHON

step "watch: a Prometheus server scrapes two demos every second"
timeout 300 python3 .ci/prometheus_scrape.py "$demo" "$work/prometheus"

step "watch: the demo's page in headless Chromium, with a hostile file name"
timeout 300 python3 .ci/demo_in_chromium.py "$demo" "$work/chromium" "$work/page.png"

step "watch: DNS rebinding in Chromium gets 421, as curl does with a Host that is not loopback"
timeout 180 python3 .ci/dns_rebinding.py "$demo" "$work/rebinding"

step "watch: curl over TLS: basic auth, each client_auth_type, a web configuration with an unknown key"
timeout 180 python3 .ci/tls_clients.py "$demo" "$work/tls-clients"

step "watch: a Prometheus server scrapes the demo over TLS with basic auth, and with a wrong password"
timeout 180 python3 .ci/prometheus_tls_scrape.py "$demo" "$work/prometheus-tls"
fi

[[ $part != outside ]] || exit 0
step "watch: the page in Chromium on a real server at 5,000 and 100,000 phases: no update takes 16 ms, it stays connected"
for phases in 5000 100000; do
  timeout 330 "$sample_server" --phases "$phases" < <(sleep 320) >"$work/scale-$phases.out" 2>/dev/null &
  scale_pid=$!
  for _ in $(seq 100); do [[ -s "$work/scale-$phases.out" ]] && break; sleep 0.1; done
  timeout 300 python3 watch/tests/page_at_scale.py --url "$(head -n 1 "$work/scale-$phases.out")" ||
    { kill "$scale_pid"; echo "the page failed at $phases phases" >&2; exit 1; }
  kill "$scale_pid" 2>/dev/null || true
  wait "$scale_pid" 2>/dev/null || true
done

step "watch: 200 clients poll /metrics ten times a second while the demo hashes"
timeout 900 python3 bench/watch-load --demo "$demo" --pairs 1 --gib 2 --check
