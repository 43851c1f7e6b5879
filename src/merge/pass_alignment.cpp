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
// A word is this many symbols, hashed (a polynomial over the symbols, modulo 2^64: the
// chance that two different words of a tape meet is nil). It spans more than a byte of
// the standard format in half waves, so that the two copies of a block, which differ in a
// bit of their countdown, differ in the words around it.
constexpr int kWord = 48;
constexpr uint64_t kHashBase = 1000003;
constexpr int kLeastChanges = 12;            // a word of a pilot tone says nothing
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
  std::vector<Symbol> symbols(p.size());
  std::vector<int> changes(p.size() + 1, 0);
  uint64_t hash = 0, top = 1;  // top: kHashBase ^ kWord, what the oldest symbol weighs
  for (int k = 0; k < kWord; ++k)
    top *= kHashBase;
  for (size_t i = 0; i < p.size(); ++i) {
    symbols[i] = symbol_of(p, i);
    hash = hash * kHashBase + symbols[i] + 1;
    if (i >= size_t(kWord)) hash -= top * (symbols[i - kWord] + 1);
    changes[i + 1] = changes[i] + (symbols[i] != kSame);
    words[i].bits = hash;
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

// --- The walk: boundary by boundary, in time ---------------------------------------------

// Two boundaries are the same moment when their times from the last moment known to both
// agree to within the rounding of the pulses between (a unit or so each way) and the error
// of the speed over them; two pulses are the same when their lengths agree as closely.
constexpr double kBaseTolerance = 3;
constexpr double kRelativeTolerance = 0.005;
// The walk looks back over this many steps: with more than kMostDisagreeing of them where
// certain pulses did not agree (a certain pulse of one side alone, or two of other
// lengths), it has lost its way, and the moments it took for known over those steps are
// dropped.
constexpr size_t kLookBack = 32;
constexpr size_t kMostDisagreeing = 12;

// Walks both passes in time from a moment known to both: the boundary that comes next on
// either side is taken, and where both sides have one at the same time, that is the same
// moment of the tape. It is known (a sync) where both passes timed the edge well and the
// pulses on both sides of it agree: lengths of certain pulses, one to one. A lost edge or a
// late one leaves a boundary of one side without a partner, or pulses that disagree; the
// next edge that both timed well lines them up again. Time alone would not do: in a pilot
// tone and the data beside it, boundaries of two stretches that are not the same meet every
// few pulses.
class Walk {
 public:
  Walk(const PassPulses& first, const PassPulses& other, double speed, PassAlignment& out)
      : f_(first), o_(other), speed_(speed), out_(out) {}

  // Walks from boundaries (fb, ob), the same moment in both, towards the end (step +1) or
  // the start (step -1); returns the boundary of the first pass where it lost its way or
  // ran out of pulses.
  size_t walk(size_t fb, size_t ob, int step) {
    double tf = 0, to = 0;  // time since the last moment known: first pass, other (scaled)
    std::vector<bool> disagreed(kLookBack, false);
    std::vector<size_t> marked;  // boundaries of the first pass marked, the last ones
    size_t steps = 0, disagreeing = 0;
    auto note = [&](bool disagree) {
      size_t slot = steps++ % kLookBack;
      disagreeing += size_t(disagree) - size_t(disagreed[slot]);
      disagreed[slot] = disagree;
    };
    for (;;) {
      if (!available(fb, f_.size(), step) || !available(ob, o_.size(), step)) return fb;
      const PassPulse& pf = pulse(f_, fb, step);
      const PassPulse& po = pulse(o_, ob, step);
      double nf = tf + double(pf.units);
      double no = to + speed_ * double(po.units);
      if (close(nf, no)) {
        bool agree = same(pf, po);
        fb = moved(fb, step);
        ob = moved(ob, step);
        // Uncertain pulses may well disagree; only certain ones tell a walk gone astray.
        note(!agree && pf.uncertain == 0 && po.uncertain == 0);
        tf = nf;
        to = no;
        if (agree && exact(f_, fb) && exact(o_, ob) && next_agrees(fb, ob, step)) {
          mark(fb, ob);
          marked.push_back(fb);
          tf = to = 0;
        }
      } else if (nf < no) {
        // A boundary of one side alone: a lost edge explains it where the pulse of the other
        // side that spans it is uncertain (a blind spot hid the edges in it).
        fb = moved(fb, step);
        tf = nf;
        note(pf.uncertain == 0 && po.uncertain == 0);
      } else {
        ob = moved(ob, step);
        to = no;
        note(po.uncertain == 0 && pf.uncertain == 0);
      }
      if (disagreeing > kMostDisagreeing) {
        unmark_recent(marked, fb, step);
        return fb;
      }
    }
  }

  void mark(size_t fb, size_t ob) {
    if (out_.sync[fb] < 0) ++out_.synced;
    out_.sync[fb] = int32_t(ob);
  }

  // Boundary b lies between two certain pulses: the pass timed that edge well.
  static bool exact(const PassPulses& p, size_t b) {
    return b > 0 && b < p.size() && p[b - 1].uncertain == 0 && p[b].uncertain == 0;
  }

 private:
  static bool available(size_t b, size_t size, int step) { return step > 0 ? b < size : b > 0; }
  static size_t moved(size_t b, int step) { return step > 0 ? b + 1 : b - 1; }
  // The pulse from boundary b going `step`.
  static const PassPulse& pulse(const PassPulses& p, size_t b, int step) {
    return step > 0 ? p[b] : p[b - 1];
  }
  static bool close(double a, double b) {
    return std::abs(a - b) <= kBaseTolerance + kRelativeTolerance * std::max(a, b);
  }
  bool same(const PassPulse& a, const PassPulse& b) const {
    return a.uncertain == 0 && b.uncertain == 0 && close(double(a.units), speed_ * double(b.units));
  }
  bool next_agrees(size_t fb, size_t ob, int step) const {
    return available(fb, f_.size(), step) && available(ob, o_.size(), step) &&
           same(pulse(f_, fb, step), pulse(o_, ob, step));
  }

  // The moments marked over the last steps, back to where the walk went astray, are not to be
  // trusted: dropped.
  void unmark_recent(std::vector<size_t>& marked, size_t fb, int step) {
    auto recent = [&](size_t b) {
      size_t apart = step > 0 ? fb - b : b - fb;
      return apart <= kLookBack;
    };
    while (!marked.empty() && recent(marked.back())) {
      if (out_.sync[marked.back()] >= 0) --out_.synced;
      out_.sync[marked.back()] = -1;
      marked.pop_back();
    }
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
  // Walks start at anchors whose edge both passes timed well: backwards from the first such,
  // then forwards, and again from the next one beyond wherever the walk loses its way.
  auto good = [&](const Anchor& a) {
    return Walk::exact(first, a.first) && Walk::exact(other, a.other);
  };
  auto start = std::find_if(anchors.begin(), anchors.end(), good);
  if (start == anchors.end()) return result;
  walk.mark(start->first, start->other);
  walk.walk(start->first, start->other, -1);
  size_t reached = walk.walk(start->first, start->other, +1);
  for (auto a = start; a != anchors.end(); ++a) {
    if (a->first <= reached || !good(*a)) continue;
    walk.mark(a->first, a->other);
    reached = walk.walk(a->first, a->other, +1);
  }
  size_t common = std::min(first.size(), other.size());
  result.aligned = result.synced >= std::min(kLeastSynced, size_t(kLeastShare * double(common)));
  return result;
}

}  // namespace dubrec
