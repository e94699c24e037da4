// SPDX-License-Identifier: MIT
// How wide the summary written to a descriptor may be.

#ifndef VORPA_DEMO_COLUMNS_H_
#define VORPA_DEMO_COLUMNS_H_

namespace demo {

// Columns a report written to fd may use: the terminal's, else COLUMNS
// from the environment when it is a number from 1 to 10000, else 100.
int reportColumns(int fd);

}  // namespace demo

#endif  // VORPA_DEMO_COLUMNS_H_
