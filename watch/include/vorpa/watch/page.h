// SPDX-License-Identifier: MIT
// The live page that the server gives at "/".

#ifndef VORPA_WATCH_PAGE_H_
#define VORPA_WATCH_PAGE_H_

#include <string_view>

namespace vorpa {
namespace watch {

// One HTML document with its style and script inline, and nothing fetched
// from anywhere else.  It follows /events of the server that gave it (and
// reads /progress.json while no event stream can be had), and shows on top
// the job's outcome, time and reason when the JSON has a "job" (a failed
// job in red on its heading and bar), then each phase with its bar,
// percentage, rate, time left, status and text fields, nested phases
// indented under their parent.  Every text from the host is put in as
// text, never as markup.
std::string_view pageHtml();

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_PAGE_H_
