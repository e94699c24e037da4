// SPDX-License-Identifier: MIT
// How wide the text written to a descriptor may be: the summary at the end
// and the live view both fit their lines to it.

#ifndef VORPA_DEMO_COLUMNS_H_
#define VORPA_DEMO_COLUMNS_H_

namespace demo {

// Columns of the terminal fd is, or 0 when fd is not a terminal or does
// not tell.
int terminalColumns(int fd);

// Columns a report written to fd may use: the terminal's, else COLUMNS
// from the environment when it is a number from 1 to 10000, else 100.
int reportColumns(int fd);

}  // namespace demo

#endif  // VORPA_DEMO_COLUMNS_H_
