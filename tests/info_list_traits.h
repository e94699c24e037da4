// One traits class per information list, so that a test of behaviour the
// three lists share is written once and runs on each.

#ifndef VORPA_TESTS_INFO_LIST_TRAITS_H_
#define VORPA_TESTS_INFO_LIST_TRAITS_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorpa.h"

struct IntInfo {
  static constexpr const char* kName = "Int";
  using Value = int;
  using Element = int;
  static Value value(int i) { return i * 7 - 1; }
  static Value filler() { return 0; }
  static void add(Vp_Phase& p, const Value& v) { p.addInIntFieldOfInfo(v); }
  static int count(Vp_Phase& p) { return p.getNumIntInfoFields(); }
  static void setCount(Vp_Phase& p, int k) { p.setNumIntInfoFields(k); }
  static Element* copy(Vp_Phase& p) { return p.getIntFieldsOfInfo(); }
  static void reset(Vp_Phase& p) { p.resetIntFieldsOfInfo(); }
  static std::vector<Value> afterReset(int total, int processed) { return {-1, total, processed}; }
  static Value toValue(Element e) { return e; }
  static void release(Element* a, int /*n*/) { delete[] a; }
};

struct DoubleInfo {
  static constexpr const char* kName = "Double";
  using Value = double;
  using Element = double;
  static Value value(int i) { return i * 0.5 - 1.0; }
  static Value filler() { return 0.0; }
  static void add(Vp_Phase& p, const Value& v) { p.addInDoubleFieldOfInfo(v); }
  static int count(Vp_Phase& p) { return p.getNumDoubleInfoFields(); }
  static void setCount(Vp_Phase& p, int k) { p.setNumDoubleInfoFields(k); }
  static Element* copy(Vp_Phase& p) { return p.getDoubleFieldsOfInfo(); }
  static void reset(Vp_Phase& p) { p.resetDoubleFieldsOfInfo(); }
  static std::vector<Value> afterReset(int /*total*/, int /*processed*/) { return {}; }
  static Value toValue(Element e) { return e; }
  static void release(Element* a, int /*n*/) { delete[] a; }
};

struct StringInfo {
  static constexpr const char* kName = "String";
  using Value = std::string;
  using Element = char*;
  static Value value(int i) { return i == 0 ? std::string() : "field " + std::to_string(i); }
  static Value filler() { return std::string(); }
  static void add(Vp_Phase& p, const Value& v) {
    std::string text = v;
    p.addInStringFieldOfInfo(&text[0]);
  }
  static int count(Vp_Phase& p) { return p.getNumStringInfoFields(); }
  static void setCount(Vp_Phase& p, int k) { p.setNumStringInfoFields(k); }
  static Element* copy(Vp_Phase& p) { return p.getStringFieldsOfInfo(); }
  static void reset(Vp_Phase& p) { p.resetStringFieldsOfInfo(); }
  static std::vector<Value> afterReset(int /*total*/, int /*processed*/) { return {}; }
  static Value toValue(Element e) { return e; }
  static void release(Element* a, int n) {
    for (int i = 0; i < n; ++i) delete[] a[i];
    delete[] a;
  }
};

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
