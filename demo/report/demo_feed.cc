// SPDX-License-Identifier: MIT
#include "report/demo_feed.h"

#include <string_view>
#include <utility>

#include "job/demo_phases.h"

namespace demo {
namespace {

// Wraps the job's feed so that known fields leave its describer with a metric name, a unit and a
// help text. A constant table maps field keys to those three strings. nameFields() looks each
// field up in it, and demoFeed() installs a describer that runs the job's own first and
// nameFields() on its result.
struct NamedField {
  const char* key;
  const char* metric;
  const char* unit;
  const char* help;
};

constexpr NamedField kNamedFields[] = {
    {kFilesField, "vorpa_demo_files", "", "Files the phase has done."},
    {kErrorsField, "vorpa_demo_errors", "", "Entries that failed, each counted once."},
    {kFoundBytesField, "vorpa_demo_found_bytes", "bytes",
     "Bytes of the regular files the scan found."},
    {kReadBytesField, "vorpa_demo_read_bytes", "bytes",
     "Bytes the phase read, or covered by their stamps when verifying by stamps."},
    {kListedBytesField, "vorpa_demo_listed_bytes", "bytes",
     "Bytes of the files the manifest lists."},
};

}  // namespace

void nameFields(vorpa::snapshot::PhaseDescription& description) {
  for (vorpa::snapshot::Field& field : description.fields) {
    for (const NamedField& named : kNamedFields) {
      // The string_view makes this a comparison of characters, not of addresses; a field whose key
      // matches no row keeps what it came with.
      if (field.key != std::string_view(named.key)) continue;
      field.metric = named.metric;
      field.unit = named.unit;
      field.help = named.help;
    }
  }
}

vorpa::snapshot::Feed demoFeed(vorpa::snapshot::Feed jobFeed) {
  vorpa::snapshot::Feed feed;
  feed.source = std::move(jobFeed.source);
  // Copied before the next statement moves the whole describer, states included, into the lambda.
  feed.describer.states = jobFeed.describer.states;
  feed.describer.describe = [inner = std::move(jobFeed.describer)](
                                const vorpa::snapshot::PhaseSnapshot& phase) {
    vorpa::snapshot::PhaseDescription description = vorpa::snapshot::describePhase(inner, phase);
    nameFields(description);
    return description;
  };
  return feed;
}

}  // namespace demo
