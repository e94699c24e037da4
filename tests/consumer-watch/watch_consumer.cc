// SPDX-License-Identifier: MIT
// Takes a snapshot of a one-phase chain, renders it both ways and serves it
// for a moment: everything the installed component offers links and runs.

#include <cstdio>
#include <mutex>
#include <string>

#include "vorpa.h"
#include "vorpa/watch.h"

// Puts one phase at 4 of 10 items into a registry, describes a snapshot of it and renders that as
// metrics and as JSON, then starts and stops a server that takes its own snapshots. The exit code
// is 0 only if both texts hold the expected fragments and the server started with a positive port.
int main() {
  Vp_ProgressCallbacks registry;
  std::mutex lock;
  auto* phase = new Vp_Phase(Vp_Phase::kPhase2);
  phase->setTotal(10);
  phase->setNumProcessed(4);
  registry.setStartingPhase(phase);
  registry.setActivePhase(phase);

  const vorpa::watch::Labels labels = {{"job_name", "consumer"}};
  const vorpa::snapshot::DescribedSnapshot snapshot = vorpa::snapshot::describeSnapshot(
      vorpa::snapshot::takeSnapshot(lock, registry), vorpa::snapshot::defaultDescriber());
  const std::string metrics =
      vorpa::watch::renderMetrics(snapshot, labels, vorpa::watch::MetricsFormat::kOpenMetrics);
  const std::string json = vorpa::watch::renderJson(snapshot, labels, {});

  vorpa::watch::Server server([&] { return vorpa::snapshot::takeSnapshot(lock, registry); }, {});
  const std::string error = server.start();
  const bool served = error.empty() && server.port() > 0;
  // The server's callback refers to lock and registry, so the server is stopped before
  // clearCallbacksMemory() takes the phase away from under it.
  server.stop();
  registry.clearCallbacksMemory();

  const bool rendered =
      metrics.find("vorpa_phase_processed_items{job_name=\"consumer\",phase=\"id2\"") !=
          std::string::npos &&
      json.find("\"processed\":4") != std::string::npos;
  std::printf("watch consumer: rendered %s, served %s\n", rendered ? "yes" : "NO",
              served ? "yes" : error.c_str());
  return rendered && served ? 0 : 1;
}
