// SPDX-License-Identifier: MIT
// vorpa::watch: a companion library that lets other processes, a browser or
// a Prometheus server watch a host's progress.  libvorpa itself does no
// I/O and starts no threads; this library does both, beside it.
//
// A host takes a Snapshot of its chain under its own lock, describes it
// (describeSnapshot(), with its Describer) and renders it (JSON, Prometheus
// metrics) with no lock held, or hands a SnapshotSource and its Describer
// to a Server.

#ifndef VORPA_WATCH_H_
#define VORPA_WATCH_H_

#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/snapshot/text_bytes.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/json.h"
#include "vorpa/watch/labels.h"
#include "vorpa/watch/negotiation.h"
#include "vorpa/watch/page.h"
#include "vorpa/watch/server.h"

#endif  // VORPA_WATCH_H_
