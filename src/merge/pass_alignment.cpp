#include "merge/pass_alignment.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dubrec {
namespace {

// --- Anchors: stretches of the tape that only occur once, found in both passes ----------

// A pulse against the one before it: longer, shorter, about the same, or a silence. The
// motor's speed changes all lengths alike, so the symbols of a stretch are the same in every
// pass; 12% leaves room for the unit that each length may be off.
enum Symbol : uint64_t { kSame = 0, kLonger = 1, kShorter = 2, kSilence = 3 };
constexpr double kSymbolStep = 1.12;
constexpr int64_t kLongestPulseByte = 255;
constexpr int kWord = 24;                    // symbols in a word: 48 bits
constexpr int kLeastChanges = 6;             // a word of a pilot tone says nothing
constexpr size_t kIndexEvery = 2;            // the first pass's words, every second one
constexpr int64_t kAnchorDrift = 6;          // lost or gained edges between two anchors...
constexpr int64_t kPulsesPerLostEdge = 256;  // ...and one more for every so many pulses
constexpr size_t kChainLookBack = 64;
constexpr size_t kLeastAnchors = 3;

Symbol symbol_of(const PassPulses& p, size_t i) {
  if (p[i].units > kLongestPulseByte) return kSilence;
  if (i == 0 || p[i - 1].units > kLongestPulseByte) return kSame;
  double ratio = double(p[i].units) / double(std::max<int64_t>(p[i - 1].units, 1));
  return ratio > kSymbolStep ? kLonger : ratio < 1 / kSymbolStep ? kShorter : kSame;
}

struct Word {
  uint64_t bits = 0;
  bool telling = false;  // enough changes to mark a place on the tape
};

// The word that ends at each pulse (words of the first kWord - 1 pulses are not telling).
std::vector<Word> words_of(const PassPulses& p) {
  std::vector<Word> words(p.size());
  uint64_t bits = 0;
  const uint64_t mask = (uint64_t(1) << (2 * kWord)) - 1;
  std::vector<int> changes(p.size() + 1, 0);
  for (size_t i = 0; i < p.size(); ++i) {
    Symbol s = symbol_of(p, i);
    bits = (bits << 2 | s) & mask;
    changes[i + 1] = changes[i] + (s != kSame);
    words[i].bits = bits;
    words[i].telling =
        i + 1 >= size_t(kWord) && changes[i + 1] - changes[i + 1 - kWord] >= kLeastChanges;
  }
  return words;
}

struct Anchor {
  size_t first;  // the pulse after the word, in the first pass
  size_t other;
};

// Words that occur once in each pass mark the same place in both. The two copies of every
// block hold the same data, so most words of a block occur twice and are left out; the
// countdowns and headers differ and give the anchors.
// Two anchors fit one tape when both passes go forward between them and the pulses lost or
// gained between them are few for the distance.
bool fit(const Anchor& earlier, const Anchor& later) {
  if (later.first <= earlier.first || later.other <= earlier.other) return false;
  int64_t drift = (int64_t(later.first) - int64_t(later.other)) -
                  (int64_t(earlier.first) - int64_t(earlier.other));
  int64_t allowed = kAnchorDrift + int64_t(later.other - earlier.other) / kPulsesPerLostEdge;
  return std::llabs(drift) <= allowed;
}

// The longest chain of anchors that fit one another, each with the ones just before it: a
// word that matches by chance (in the other copy of a block, say) falls out, and so does a
// cluster of them.
std::vector<Anchor> longest_chain(const std::vector<Anchor>& candidates) {
  std::vector<size_t> length(candidates.size(), 1), before(candidates.size(), SIZE_MAX);
  size_t best = 0;
  for (size_t k = 0; k < candidates.size(); ++k) {
    size_t from = k > kChainLookBack ? k - kChainLookBack : 0;
    for (size_t m = from; m < k; ++m) {
      if (length[m] + 1 > length[k] && fit(candidates[m], candidates[k])) {
        length[k] = length[m] + 1;
        before[k] = m;
      }
    }
    if (length[k] > length[best]) best = k;
  }
  std::vector<Anchor> chain;
  if (candidates.empty()) return chain;
  for (size_t k = best; k != SIZE_MAX; k = before[k])
    chain.push_back(candidates[k]);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::vector<Anchor> find_anchors(const PassPulses& first, const PassPulses& other) {
  std::vector<Word> fw = words_of(first), ow = words_of(other);
  std::vector<std::pair<uint64_t, size_t>> index;
  for (size_t i = 0; i < fw.size(); i += kIndexEvery)
    if (fw[i].telling) index.push_back({fw[i].bits, i});
  std::sort(index.begin(), index.end());
  // Only words that occur once in the first pass (every place, not only the indexed ones).
  std::vector<uint64_t> all;
  for (const Word& w : fw)
    if (w.telling) all.push_back(w.bits);
  std::sort(all.begin(), all.end());
  auto once = [](const std::vector<uint64_t>& sorted, uint64_t bits) {
    auto range = std::equal_range(sorted.begin(), sorted.end(), bits);
    return range.second - range.first == 1;
  };
  std::vector<uint64_t> other_all;
  for (const Word& w : ow)
    if (w.telling) other_all.push_back(w.bits);
  std::sort(other_all.begin(), other_all.end());

  std::vector<Anchor> candidates;
  for (size_t i = 0; i < ow.size(); ++i) {
    if (!ow[i].telling) continue;
    auto hit = std::lower_bound(index.begin(), index.end(), std::pair{ow[i].bits, size_t(0)});
    if (hit == index.end() || hit->first != ow[i].bits) continue;
    if (!once(all, ow[i].bits) || !once(other_all, ow[i].bits)) continue;
    candidates.push_back({hit->second + 1, i + 1});
  }
  return longest_chain(candidates);
}

// The speed of the other pass against the first, from the time between the outermost
// anchors: the same stretch of tape in both.
double speed_between(const PassPulses& first, const PassPulses& other, const Anchor& a,
                     const Anchor& b) {
  double f = 0, o = 0;
  for (size_t i = a.first; i < b.first; ++i)
    f += double(first[i].units);
  for (size_t i = a.other; i < b.other; ++i)
    o += double(other[i].units);
  return o > 0 && f > 0 ? f / o : 1;
}

// --- The walk: boundary by boundary, in step where both agree, around what does not -----

constexpr int kLongestDetour = 8;  // pulses on either side of a stretch that does not agree
constexpr int kAgreeAfter = 3;     // pulses that must agree after a detour
constexpr double kBaseTolerance = 2.5;
constexpr double kRelativeTolerance = 0.01;

class Walk {
 public:
  Walk(const PassPulses& first, const PassPulses& other, double speed, PassAlignment& out)
      : f_(first), o_(other), speed_(speed), out_(out) {}

  // Walks from the known boundaries (fb, ob) to the end (step +1) or the start (step -1);
  // stops where it cannot go on and returns the boundary of the first pass it reached.
  size_t walk(size_t fb, size_t ob, int step) {
    for (;;) {
      if (!in_range(fb, ob, step, 1, 1)) return fb;
      if (agree(fb, ob, step)) {
        move(fb, ob, step, 1, 1);
        continue;
      }
      auto [nf, no] = detour(fb, ob, step);
      if (nf == 0) return fb;
      move(fb, ob, step, nf, no);
    }
  }

  void mark(size_t fb, size_t ob) {
    if (out_.sync[fb] < 0) ++out_.synced;
    out_.sync[fb] = int32_t(ob);
  }

 private:
  // Pulses available from boundary b going `step`: n of them.
  static bool available(size_t b, size_t size, int step, int n) {
    return step > 0 ? b + size_t(n) <= size : b >= size_t(n);
  }
  bool in_range(size_t fb, size_t ob, int step, int nf, int no) const {
    return available(fb, f_.size(), step, nf) && available(ob, o_.size(), step, no);
  }
  // The k-th pulse from boundary b going `step`.
  static const PassPulse& pulse(const PassPulses& p, size_t b, int step, int k) {
    return step > 0 ? p[b + size_t(k)] : p[b - 1 - size_t(k)];
  }
  double tolerance(double units) const { return kBaseTolerance + kRelativeTolerance * units; }

  bool agree(size_t fb, size_t ob, int step) const {
    const PassPulse& a = pulse(f_, fb, step, 0);
    const PassPulse& b = pulse(o_, ob, step, 0);
    if (a.uncertain || b.uncertain) return false;
    return std::abs(double(a.units) - speed_ * double(b.units)) <= tolerance(double(a.units));
  }

  // The shortest stretch (nf pulses of the first pass, no of the other) over which the two
  // take the same time and after which they agree again; (0, 0) when there is none.
  std::pair<int, int> detour(size_t fb, size_t ob, int step) const {
    for (int total = 2; total <= 2 * kLongestDetour; ++total) {
      for (int nf = 1; nf < total; ++nf) {
        int no = total - nf;
        if (nf > kLongestDetour || no > kLongestDetour) continue;
        if (!in_range(fb, ob, step, nf, no)) continue;
        double sf = 0, so = 0;
        for (int k = 0; k < nf; ++k)
          sf += double(pulse(f_, fb, step, k).units);
        for (int k = 0; k < no; ++k)
          so += double(pulse(o_, ob, step, k).units);
        if (std::abs(sf - speed_ * so) > tolerance(sf)) continue;
        if (agrees_after(fb + size_t(step * nf), ob + size_t(step * no), step)) return {nf, no};
      }
    }
    return {0, 0};
  }

  // After a detour the two must agree again; the end of a pass, or an uncertain pulse (the
  // next detour's business), ends the check once one pulse has agreed.
  bool agrees_after(size_t fb, size_t ob, int step) const {
    for (int k = 0; k < kAgreeAfter; ++k) {
      if (!in_range(fb, ob, step, 1, 1)) return k > 0;
      if (k > 0 && (pulse(f_, fb, step, 0).uncertain || pulse(o_, ob, step, 0).uncertain))
        return true;
      if (!agree(fb, ob, step)) return false;
      fb += size_t(step);
      ob += size_t(step);
    }
    return true;
  }

  void move(size_t& fb, size_t& ob, int step, int nf, int no) {
    fb = step > 0 ? fb + size_t(nf) : fb - size_t(nf);
    ob = step > 0 ? ob + size_t(no) : ob - size_t(no);
    mark(fb, ob);
  }

  const PassPulses& f_;
  const PassPulses& o_;
  double speed_;
  PassAlignment& out_;
};

// A pass must line up over a good part of what the two have in common.
constexpr size_t kLeastSynced = 1000;
constexpr double kLeastShare = 0.5;

}  // namespace

PassAlignment align_passes(const PassPulses& first, const PassPulses& other) {
  PassAlignment result;
  result.sync.assign(first.size() + 1, -1);
  std::vector<Anchor> anchors = find_anchors(first, other);
  if (anchors.size() < kLeastAnchors) return result;
  result.speed = speed_between(first, other, anchors.front(), anchors.back());

  Walk walk(first, other, result.speed, result);
  const Anchor& start = anchors.front();
  walk.mark(start.first, start.other);
  walk.walk(start.first, start.other, -1);
  // Forwards; where the walk loses its way, it starts again at the next anchor beyond.
  size_t reached = walk.walk(start.first, start.other, +1);
  for (const Anchor& a : anchors) {
    if (a.first <= reached) continue;
    walk.mark(a.first, a.other);
    reached = walk.walk(a.first, a.other, +1);
  }
  size_t common = std::min(first.size(), other.size());
  result.aligned = result.synced >= std::min(kLeastSynced, size_t(kLeastShare * double(common)));
  return result;
}

}  // namespace dubrec
