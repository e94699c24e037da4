#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vorpa-demo --push as programs that nobody here wrote see it: Debian's
# Pushgateway, scraped by a real Prometheus server, keeps each run's final
# state and its success or failure timestamp after the demo has exited; a
# gateway that is not there slows no run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

demo=$checked_tree/demo/vorpa-demo
work=$PWD/build/push-checks
rm -rf "$work"
mkdir -p "$work"
built "$demo"
bash .ci/install-missing python3 prometheus prometheus-pushgateway

step "push: the demo's final state and timestamps through a Pushgateway to Prometheus"
# The script stops what it started when SIGTERM ends it: from timeout, or
# from the trap when this script is ended first.
timeout 300 python3 .ci/pushgateway_push.py "$demo" "$work" &
check=$!
trap 'kill "$check" 2>/dev/null || true; wait "$check" 2>/dev/null || true' EXIT
wait "$check"
