// SPDX-License-Identifier: MIT
// One traits class per information list: the library's calls on that list
// and the reference model's list beside them, so that code about behaviour
// the three lists share is written once and runs on each.  visitList() turns
// a ListKind into the traits of that list.

#ifndef VORPA_TESTS_SUPPORT_INFO_LISTS_H_
#define VORPA_TESTS_SUPPORT_INFO_LISTS_H_

#include <string>
#include <vector>

#include "reference_model.h"
#include "vorpa.h"

// Every traits class has the same members:
//   kKind, kName            the list, and its part of the library's names
//   kCountGetter, kCopyOut  the names of its count getter and copy-out
//   Value, Element          a field's value, and an element of a copy-out
//   value(i), filler()      a distinct value per i, and the element a
//                           copy-out gives where no node is
//   add(p, v)               appends v; false if the library wrote to the
//                           argument it was handed (only a text can be)
//   count, setCount, copy, reset   the library's calls on the list
//   afterReset(total, processed)   the values a reset leaves
//   toValue(e), release(a, n)      reads and frees a copy-out of n elements
//   modelList(m), resetModel(m)    the reference model's list, and its
//                                  reset in the model

struct IntInfo {
  static constexpr vorpa_model::ListKind kKind = vorpa_model::ListKind::kInt;
  static constexpr const char* kName = "Int";
  static constexpr const char* kCountGetter = "getNumIntInfoFields";
  static constexpr const char* kCopyOut = "getIntFieldsOfInfo";
  using Value = int;
  using Element = int;
  static Value value(int i) { return i * 7 - 1; }
  static Value filler() { return 0; }
  static bool add(Vp_Phase& p, const Value& v) {
    p.addInIntFieldOfInfo(v);
    return true;
  }
  static int count(Vp_Phase& p) { return p.getNumIntInfoFields(); }
  static void setCount(Vp_Phase& p, int k) { p.setNumIntInfoFields(k); }
  static Element* copy(Vp_Phase& p) { return p.getIntFieldsOfInfo(); }
  static void reset(Vp_Phase& p) { p.resetIntFieldsOfInfo(); }
  static std::vector<Value> afterReset(int total, int processed) { return {-1, total, processed}; }
  static Value toValue(Element e) { return e; }
  static void release(const Element* a, int /*n*/) { delete[] a; }
  static vorpa_model::List<Value>& modelList(vorpa_model::Phase& m) { return m.ints; }
  static const vorpa_model::List<Value>& modelList(const vorpa_model::Phase& m) { return m.ints; }
  static void resetModel(vorpa_model::Phase& m) { m.resetInts(); }
};

struct DoubleInfo {
  static constexpr vorpa_model::ListKind kKind = vorpa_model::ListKind::kDouble;
  static constexpr const char* kName = "Double";
  static constexpr const char* kCountGetter = "getNumDoubleInfoFields";
  static constexpr const char* kCopyOut = "getDoubleFieldsOfInfo";
  using Value = double;
  using Element = double;
  static Value value(int i) { return i * 0.5 - 1.0; }
  static Value filler() { return 0.0; }
  static bool add(Vp_Phase& p, const Value& v) {
    p.addInDoubleFieldOfInfo(v);
    return true;
  }
  static int count(Vp_Phase& p) { return p.getNumDoubleInfoFields(); }
  static void setCount(Vp_Phase& p, int k) { p.setNumDoubleInfoFields(k); }
  static Element* copy(Vp_Phase& p) { return p.getDoubleFieldsOfInfo(); }
  static void reset(Vp_Phase& p) { p.resetDoubleFieldsOfInfo(); }
  static std::vector<Value> afterReset(int /*total*/, int /*processed*/) { return {}; }
  static Value toValue(Element e) { return e; }
  static void release(const Element* a, int /*n*/) { delete[] a; }
  static vorpa_model::List<Value>& modelList(vorpa_model::Phase& m) { return m.doubles; }
  static const vorpa_model::List<Value>& modelList(const vorpa_model::Phase& m) {
    return m.doubles;
  }
  static void resetModel(vorpa_model::Phase& m) { m.doubles.clear(); }
};

struct StringInfo {
  static constexpr vorpa_model::ListKind kKind = vorpa_model::ListKind::kText;
  static constexpr const char* kName = "String";
  static constexpr const char* kCountGetter = "getNumStringInfoFields";
  static constexpr const char* kCopyOut = "getStringFieldsOfInfo";
  using Value = std::string;
  using Element = char*;
  static Value value(int i) { return i == 0 ? std::string() : "field " + std::to_string(i); }
  static Value filler() { return std::string(); }
  // The library is handed a copy of v, which it may only read.
  static bool add(Vp_Phase& p, const Value& v) {
    std::string text = v;
    p.addInStringFieldOfInfo(text.data());
    return text == v;
  }
  static int count(Vp_Phase& p) { return p.getNumStringInfoFields(); }
  static void setCount(Vp_Phase& p, int k) { p.setNumStringInfoFields(k); }
  static Element* copy(Vp_Phase& p) { return p.getStringFieldsOfInfo(); }
  static void reset(Vp_Phase& p) { p.resetStringFieldsOfInfo(); }
  static std::vector<Value> afterReset(int /*total*/, int /*processed*/) { return {}; }
  static Value toValue(const char* e) { return e; }
  static void release(Element* a, int n) { vorpa::releaseTexts(a, n); }
  static vorpa_model::List<Value>& modelList(vorpa_model::Phase& m) { return m.texts; }
  static const vorpa_model::List<Value>& modelList(const vorpa_model::Phase& m) { return m.texts; }
  static void resetModel(vorpa_model::Phase& m) { m.texts.clear(); }
};

// Calls visitor(IntInfo{}), visitor(DoubleInfo{}) or visitor(StringInfo{})
// for the list `kind` names, and returns what it returns.
template <class Visitor>
decltype(auto) visitList(vorpa_model::ListKind kind, Visitor&& visitor) {
  switch (kind) {
    case vorpa_model::ListKind::kInt:
      return visitor(IntInfo{});
    case vorpa_model::ListKind::kDouble:
      return visitor(DoubleInfo{});
    case vorpa_model::ListKind::kText:
      break;
  }
  return visitor(StringInfo{});
}

// Calls visitor with the traits of each list in turn.
template <class Visitor>
void forEachList(Visitor&& visitor) {
  visitor(IntInfo{});
  visitor(DoubleInfo{});
  visitor(StringInfo{});
}

#endif  // VORPA_TESTS_SUPPORT_INFO_LISTS_H_
