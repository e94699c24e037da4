// SPDX-License-Identifier: MIT
// The text helpers vorpa::term once held, under their old names: they
// live in vorpa::snapshot now (visible_text.h, text_columns.h,
// shorten_text.h), where every view shares them, and this header keeps a
// host's "vorpa/term/visible_text.h" and vorpa::term:: names working.
// Each function's manual is in its snapshot header.

#ifndef VORPA_TERM_VISIBLE_TEXT_H_
#define VORPA_TERM_VISIBLE_TEXT_H_

#include "vorpa/snapshot/shorten_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::cutToColumns;
using snapshot::Glyph;
using snapshot::shortenEnd;
using snapshot::shortenMiddle;
using snapshot::shortenStart;
using snapshot::textColumns;
using snapshot::visibleColumns;
using snapshot::visibleGlyphs;
using snapshot::visibleText;

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_VISIBLE_TEXT_H_
