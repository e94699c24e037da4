// SPDX-License-Identifier: MIT
// The per-list traits as typed tests use them: the list of all three, their
// test names, and a copy-out read back as values.

#ifndef VORPA_TESTS_INFO_LIST_TRAITS_H_
#define VORPA_TESTS_INFO_LIST_TRAITS_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "info_lists.h"
#include "vorpa.h"

using AllLists = ::testing::Types<IntInfo, DoubleInfo, StringInfo>;

// Names typed test instances after their list.
struct ListName {
  template <class List>
  static std::string GetName(int /*index*/) {
    return List::kName;
  }
};

// What a copy-out handed back, converted to values; the arrays are freed.
template <class List>
struct CopyOut {
  bool null = true;
  std::vector<typename List::Value> values;
};

// REQUIRES: the list's count is the array's length, as the library promises.
template <class List>
CopyOut<List> copyOut(Vp_Phase& phase) {
  CopyOut<List> result;
  const int n = List::count(phase);
  typename List::Element* array = List::copy(phase);
  result.null = array == nullptr;
  if (array != nullptr) {
    for (int i = 0; i < n; ++i) result.values.push_back(List::toValue(array[i]));
    List::release(array, n);
  }
  return result;
}

#endif  // VORPA_TESTS_INFO_LIST_TRAITS_H_
