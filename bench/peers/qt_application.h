// SPDX-License-Identifier: MIT
// The application object a Qt peer needs for the length of one case: KJob
// will not be constructed without one, and a QFutureWatcher's signals come
// as events posted to its thread.  Compiles against Qt 5 (under KF5) and
// Qt 6 alike.

#ifndef VORPA_BENCH_PEERS_QT_APPLICATION_H_
#define VORPA_BENCH_PEERS_QT_APPLICATION_H_

#include <array>

#include <QCoreApplication>

namespace peers {

class Application {
 public:
  Application() : application_(argc_, argv_.data()) {}

 private:
  std::array<char, 12> name_{"vorpa-peers"};
  std::array<char*, 2> argv_{name_.data(), nullptr};
  int argc_ = 1;
  QCoreApplication application_;
};

}  // namespace peers

#endif  // VORPA_BENCH_PEERS_QT_APPLICATION_H_
