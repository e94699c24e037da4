#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vorpa::watch against hostile clients, on the sample server of the default
# tree: raw request shapes, each with the status it must get, then one attack
# at a time (slow and idle connections, event streams, clients that never
# read, a Range with 2,000 ranges, Accept-Encoding: br on a big body; under
# basic auth a flood of wrong passwords and clients that wait for their 401;
# under TLS idle connections and handshake loops with an RSA-4096 key; 5,000
# idle connections from 127.0.0.2) while a legitimate client polls /metrics.
# Each attack must keep that client answered within 1 s, the server's memory
# within 50 MiB and its stop within 1 s (watch/tests/attacks.py says where a
# row's bars differ).  The figures of the attacks, and the keys and web
# configurations they were served with, are left in build/watch-attacks.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

server=$checked_tree/watch/tests/vorpa_watch_sample_server
work=$PWD/build/watch-attacks
rm -rf "$work"
mkdir -p "$work"
[[ -x "$server" ]] || { echo "no sample server at $server: run the default workflow preset first" >&2; exit 1; }

step "watch: raw request shapes, each with the status it must get"
timeout 120 python3 watch/tests/request_shapes.py -- "$server"

step "watch: attacks while a legitimate client polls /metrics"
timeout 600 python3 watch/tests/attacks.py --json "$work/attacks.json" --work "$work" -- "$server"
