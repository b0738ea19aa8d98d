// A measurement for the tune tests: hands out scripted rates per variant
// and geometry, in order, and records every call with its window, so that
// the decision rules can be checked exactly without timing anything.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tune/autotune.h"

namespace aza::test {

struct MeasureCall {
  KernelKind kind;
  Geometry geometry;
  double warmup_s;
  double window_s;
  bool operator==(const MeasureCall&) const = default;
};

inline void PrintTo(const MeasureCall& c, std::ostream* os) {
  *os << kind_name(c.kind) << " " << c.geometry.blocks << "x" << c.geometry.threads << "x" << c.geometry.iters << " ("
      << c.warmup_s << "+" << c.window_s << " s)";
}

class ScriptedMeasure {
 public:
  // Rates handed out, in order, for every measurement of `kind` (any geometry).
  ScriptedMeasure& rates(KernelKind kind, std::vector<double> values) {
    auto& queue = by_kind_[kind];
    queue.insert(queue.end(), values.begin(), values.end());
    return *this;
  }
  // Rates for one geometry of `kind`; they take precedence over `rates`.
  ScriptedMeasure& rates(KernelKind kind, const Geometry& g, std::vector<double> values) {
    auto& queue = by_geometry_[key(kind, g)];
    queue.insert(queue.end(), values.begin(), values.end());
    return *this;
  }
  // The nth call (from 1) fails with this message.
  ScriptedMeasure& fail_call(size_t n, std::string message) {
    failures_[n] = std::move(message);
    return *this;
  }

  TuneMeasure fn() {
    return [this](KernelKind kind, const Geometry& g, const MeasureWindow& w) -> Result<double> {
      calls.push_back({kind, g, w.warmup.count(), w.window.count()});
      if (auto f = failures_.find(calls.size()); f != failures_.end()) return Error(f->second);
      if (auto q = by_geometry_.find(key(kind, g)); q != by_geometry_.end() && !q->second.empty()) {
        return pop(q->second);
      }
      auto& queue = by_kind_[kind];
      if (queue.empty()) {
        ADD_FAILURE() << "unscripted measurement of " << kind_name(kind) << " " << g.blocks << "x" << g.threads << "x"
                      << g.iters;
        return 1.0;
      }
      return pop(queue);
    };
  }

  std::vector<MeasureCall> calls;

 private:
  using Key = std::tuple<KernelKind, uint32_t, uint32_t, uint32_t>;
  static Key key(KernelKind kind, const Geometry& g) { return {kind, g.blocks, g.threads, g.iters}; }
  static double pop(std::deque<double>& q) {
    const double v = q.front();
    q.pop_front();
    return v;
  }
  std::map<KernelKind, std::deque<double>> by_kind_;
  std::map<Key, std::deque<double>> by_geometry_;
  std::map<size_t, std::string> failures_;
};

// A measurement that must not happen.
inline TuneMeasure no_measurement() {
  return [](KernelKind kind, const Geometry&, const MeasureWindow&) -> Result<double> {
    ADD_FAILURE() << "unexpected measurement of " << kind_name(kind);
    return Error("unexpected measurement");
  };
}

}  // namespace aza::test
