#include "portfolio/domain/projection/snapshot_payload.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "features/portfolio/domain/kernel/decimal_text.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/json_writer.h"
#include "portfolio/domain/projection/projection_codec.h"

namespace cindral::projection {

using namespace cindral::kernel;
using Json = nlohmann::ordered_json;

namespace {

void appendAmounts(std::string& out, const CurrencyAmounts& amounts) {
  std::vector<const CurrencyAmounts::value_type*> sorted;
  for (const auto& e : amounts) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  bool first = true;
  for (const auto* e : sorted) {
    if (!first) out += ',';
    first = false;
    out += e->first;
    out += '=';
    e->second.appendTo(out);
  }
}

bool sameAmounts(const CurrencyAmounts& a, const CurrencyAmounts& b) {
  if (a.size() != b.size()) return false;
  bool inOrder = true;
  for (std::size_t i = 0; i < a.size() && inOrder; ++i) {
    if (a[i].first != b[i].first) inOrder = false;
    else if (!(a[i].second == b[i].second)) return false;
  }
  if (inOrder) return true;
  for (const auto& [k, v] : a) {
    const Decimal* other = findAmount(b, k);
    if (!other || !(*other == v)) return false;
  }
  return true;
}

bool sameSignedPosition(const PositionSnapshot& a, const PositionSnapshot& b) {
  return a.assetId == b.assetId && a.quantity == b.quantity && a.costBasis == b.costBasis &&
         a.bookCostAccount == b.bookCostAccount;
}

// Positions of a snapshot by asset id.
std::unordered_map<std::string_view, const PositionSnapshot*> positionIndex(const SnapshotPositions& positions) {
  std::unordered_map<std::string_view, const PositionSnapshot*> out;
  out.reserve(positions.size());
  for (const PositionSnapshot& p : positions) out[p.assetId] = &p;
  return out;
}

bool samePositions(const SnapshotPositions& a, const SnapshotPositions& b) {
  if (a.size() != b.size()) return false;
  const auto& ca = a.chunks();
  const auto& cb = b.chunks();
  if (ca.size() == cb.size()) {
    bool aligned = true;
    for (std::size_t c = 0; c < ca.size() && aligned; ++c) {
      if (ca[c] == cb[c]) continue;
      const auto& ia = *ca[c];
      const auto& ib = *cb[c];
      if (ia.size() != ib.size()) {
        aligned = false;
        break;
      }
      for (std::size_t i = 0; i < ia.size(); ++i) {
        if (ia[i] == ib[i]) continue;
        if (ia[i]->assetId != ib[i]->assetId) {
          aligned = false;
          break;
        }
        if (!sameSignedPosition(*ia[i], *ib[i])) return false;
      }
    }
    if (aligned) return true;
  }
  const auto index = positionIndex(b);
  for (const PositionSnapshot& p : a) {
    auto it = index.find(p.assetId);
    if (it == index.end() || !sameSignedPosition(p, *it->second)) return false;
  }
  return true;
}

bool samePositionFully(const PositionSnapshot& a, const PositionSnapshot& b) { return a == b; }

// The positions of `cur` that differ from `prev` (new or changed), in
// `cur`'s order, and the assets of `prev` that `cur` no longer holds, in
// `prev`'s order. Chunks shared by both are skipped; chunks that differ are
// compared item by item, or by asset when their items do not line up. An
// asset missing from its chunk on the other side is looked for in the
// other chunks too: the chunks of a snapshot read back from a payload are
// not those of the run's snapshot of the same day, and a splice must write
// what compacting the run's snapshots writes.
void diffPositions(const SnapshotPositions& prev, const SnapshotPositions& cur,
                   std::vector<const PositionSnapshot*>& changed, std::vector<std::string_view>& removed) {
  const auto& cp = prev.chunks();
  const auto& cc = cur.chunks();
  static const SnapshotPositions::Chunk kEmpty;
  const std::size_t n = std::max(cp.size(), cc.size());
  for (std::size_t c = 0; c < n; ++c) {
    const SnapshotPositions::Chunk& a = c < cp.size() ? *cp[c] : kEmpty;
    const SnapshotPositions::Chunk& b = c < cc.size() ? *cc[c] : kEmpty;
    if (&a == &b) continue;
    bool aligned = a.size() == b.size();
    for (std::size_t i = 0; aligned && i < a.size(); ++i) aligned = a[i]->assetId == b[i]->assetId;
    if (aligned) {
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !samePositionFully(*a[i], *b[i])) changed.push_back(b[i].get());
      }
      continue;
    }
    for (const auto& q : b) {
      const auto it = std::find_if(a.begin(), a.end(), [&](const auto& p) { return p->assetId == q->assetId; });
      if (it != a.end()) {
        if (*it != q && !samePositionFully(**it, *q)) changed.push_back(q.get());
        continue;
      }
      const PositionSnapshot* elsewhere = prev.find(q->assetId);
      if (!elsewhere || !samePositionFully(*elsewhere, *q)) changed.push_back(q.get());
    }
    for (const auto& p : a) {
      const auto it = std::find_if(b.begin(), b.end(), [&](const auto& q) { return q->assetId == p->assetId; });
      if (it == b.end() && !cur.find(p->assetId)) removed.push_back(p->assetId);
    }
  }
}

// What a reader of the layout written here needs of the texts of a
// payload to replay it from its text: each written as itself (no escape, no
// replaced byte) and no key twice in one object.
struct TextCheck {
  bool plain = true;
  // The keys of the last bucket list found distinct (cash, liabilities).
  std::vector<std::string_view> lastKeys[2];

  // Short texts compared in place (a call to memcmp costs more than they).
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  void string(std::string& out, std::string_view text) {
    // Printable ASCII without a quote or a backslash (the usual ids and
    // currencies) is written as itself.
    bool ascii = true;
    for (const char ch : text) {
      const auto u = static_cast<unsigned char>(ch);
      if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') {
        ascii = false;
        break;
      }
    }
    if (ascii) {
      out.push_back('"');
      out.append(text);
      out.push_back('"');
      return;
    }
    const std::size_t at = out.size();
    appendJsonString(out, text);
    if (plain && (out.size() - at != text.size() + 2 || std::memcmp(out.data() + at + 1, text.data(), text.size()))) {
      plain = false;
    }
  }
  template <class Keys, class KeyOf>
  void distinct(const Keys& keys, KeyOf keyOf) {
    if (!plain || keys.size() < 2) return;
    if (keys.size() <= 16) {
      for (std::size_t i = 1; i < keys.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (same(keyOf(keys[i]), keyOf(keys[j]))) plain = false;
        }
      }
      return;
    }
    std::unordered_set<std::string_view> seen;
    for (const auto& k : keys) {
      if (!seen.insert(keyOf(k)).second) plain = false;
    }
  }
  // The same for a bucket list, which mostly names the buckets of the list
  // before it.
  template <class KeyOf>
  void distinctBuckets(const CurrencyAmounts& amounts, KeyOf keyOf, int kind) {
    if (!plain || amounts.size() < 2) return;
    std::vector<std::string_view>& last = lastKeys[kind];
    if (last.size() == amounts.size()) {
      bool repeated = true;
      for (std::size_t i = 0; i < amounts.size() && repeated; ++i) repeated = same(last[i], keyOf(amounts[i]));
      if (repeated) return;
    }
    distinct(amounts, keyOf);
    last.clear();
    for (const auto& e : amounts) last.push_back(keyOf(e));
  }
};

void appendAmountsObject(std::string& out, const CurrencyAmounts& amounts, bool cStringKeys, TextCheck& check,
                         int kind) {
  out.push_back('{');
  bool first = true;
  for (const auto& [k, v] : amounts) {
    if (!first) out.push_back(',');
    first = false;
    // (A whole object has always named its buckets by their C text.)
    check.string(out, cStringKeys ? std::string_view(k.c_str()) : std::string_view(k));
    out.push_back(':');
    appendNormalizedString(out, v);
  }
  out.push_back('}');
  check.distinctBuckets(
      amounts,
      [cStringKeys](const std::pair<std::string, Decimal>& e) {
        return cStringKeys ? std::string_view(e.first.c_str()) : std::string_view(e.first);
      },
      kind);
}

// "assetId":{...} of one position.
void appendPositionMember(std::string& out, const PositionSnapshot& p, TextCheck& check) {
  check.string(out, p.assetId);
  out += ":{\"assetId\":";
  appendJsonString(out, p.assetId);
  out += ",\"currency\":";
  check.string(out, p.currency);
  out += ",\"quantity\":";
  appendNormalizedString(out, p.quantity);
  out += ",\"costBasis\":";
  appendNormalizedString(out, p.costBasis);
  out += ",\"bookCostAccount\":";
  appendNormalizedString(out, p.bookCostAccount);
  out += ",\"bookCostBase\":";
  appendNormalizedString(out, p.bookCostBase);
  out += p.bookCostKnown ? ",\"bookCostKnown\":true}" : ",\"bookCostKnown\":false}";
}

// The head of an object up to its positions: date, cash and liabilities.
void appendObjectHead(std::string& out, const DailyAccountSnapshot& s, bool whole, TextCheck& check) {
  DayText day;
  out += "{\"date\":";
  check.string(out, day.midnight(s.date()));
  out += ",\"cash\":";
  appendAmountsObject(out, s.cash(), whole, check, 0);
  out += ",\"liabilities\":";
  appendAmountsObject(out, s.liabilities(), whole, check, 1);
  out += ",\"positions\":{";
}

// Which position each slot of a reader replaying the objects so far holds,
// in the order such a reader keeps them (see RawSnapshotReplay::apply), so
// that the tail's first object is written without reading the text again.
class SlotReplay {
 public:
  void clear() {
    held_.clear();
    slotOf_.clear();
  }
  void remove(std::string_view assetId) {
    auto it = slotOf_.find(assetId);
    if (it == slotOf_.end()) return;
    held_[it->second] = nullptr;
    slotOf_.erase(it);
  }
  void put(const PositionSnapshot* p) {
    auto [it, inserted] = slotOf_.try_emplace(p->assetId, held_.size());
    if (inserted) {
      held_.push_back(p);
    } else {
      held_[it->second] = p;
    }
  }
  const std::vector<const PositionSnapshot*>& held() const { return held_; }

 private:
  std::vector<const PositionSnapshot*> held_;
  std::unordered_map<std::string_view, std::size_t> slotOf_;
};

// Where the parts of an object's text are: its start, the start of its
// positions' members, and its totals.
struct ObjectPlaces {
  std::size_t start = 0;
  std::size_t positions = 0;
  std::size_t totals = 0;
  std::size_t totalsEnd = 0;
};

// One object of a payload: whole for the first, else its changes from
// `previous`. `replay`, when given, takes the positions written.
void appendSnapshotObject(std::string& out, const DailyAccountSnapshot& s, const DailyAccountSnapshot* previous,
                          TextCheck& check, SlotReplay* replay = nullptr, ObjectPlaces* places = nullptr) {
  if (places) places->start = out.size();
  if (!previous) {
    appendObjectHead(out, s, true, check);
    if (places) places->positions = out.size();
    bool first = true;
    for (const PositionSnapshot& p : s.positions()) {
      if (!first) out.push_back(',');
      first = false;
      appendPositionMember(out, p, check);
    }
    out.push_back('}');
    if (places) places->totals = out.size();
    appendTotals(out, s.totals());
    if (places) places->totalsEnd = out.size();
    out.push_back('}');
    if (check.plain && s.positions().size() > 1) {
      std::vector<std::string_view> ids;
      ids.reserve(s.positions().size());
      for (const PositionSnapshot& p : s.positions()) ids.push_back(p.assetId);
      check.distinct(ids, [](std::string_view id) { return id; });
    }
    if (replay) {
      replay->clear();
      for (const PositionSnapshot& p : s.positions()) replay->put(&p);
    }
    return;
  }
  appendObjectHead(out, s, false, check);
  if (places) places->positions = out.size();
  std::vector<const PositionSnapshot*> changed;
  std::vector<std::string_view> removed;
  diffPositions(previous->positions(), s.positions(), changed, removed);
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i) out.push_back(',');
    appendPositionMember(out, *changed[i], check);
  }
  out.push_back('}');
  check.distinct(changed, [](const PositionSnapshot* p) { return std::string_view(p->assetId); });
  if (places) places->totals = out.size();
  appendTotals(out, s.totals());
  if (places) places->totalsEnd = out.size();
  out += ",\"positionsDelta\":true,\"removedPositions\":[";
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (i) out.push_back(',');
    check.string(out, removed[i]);
  }
  out += "]}";
  if (replay) {
    for (std::string_view id : removed) replay->remove(id);
    for (const PositionSnapshot* p : changed) replay->put(p);
  }
}

}  // namespace

std::string snapshotSignature(const DailyAccountSnapshot& s) {
  std::string out;
  appendAmounts(out, s.cash());
  out += '|';
  appendAmounts(out, s.liabilities());
  out += '|';
  std::vector<const PositionSnapshot*> positions;
  for (const PositionSnapshot& p : s.positions()) positions.push_back(&p);
  std::sort(positions.begin(), positions.end(), [](auto* a, auto* b) { return a->assetId < b->assetId; });
  bool first = true;
  for (const PositionSnapshot* p : positions) {
    if (!first) out += ',';
    first = false;
    out += p->assetId;
    out += ':';
    p->quantity.appendTo(out);
    out += ':';
    p->costBasis.appendTo(out);
    out += ':';
    p->bookCostAccount.appendTo(out);
  }
  const AccountTotals& t = s.totals();
  for (const Decimal* d : {&t.netContribution, &t.netContributionBase, &t.realized, &t.realizedBase, &t.income,
                           &t.incomeBase, &t.fees, &t.taxes}) {
    out += '|';
    d->appendTo(out);
  }
  return out;
}

bool sameSignature(const DailyAccountSnapshot& a, const DailyAccountSnapshot& b) {
  if (a.sharesBodyWith(b)) return true;
  return sameAmounts(a.cash(), b.cash()) && sameAmounts(a.liabilities(), b.liabilities()) &&
         a.totals() == b.totals() && samePositions(a.positions(), b.positions());
}

std::vector<const DailyAccountSnapshot*> compactSnapshots(const std::vector<DailyAccountSnapshot>& snapshots) {
  std::vector<const DailyAccountSnapshot*> out;
  if (snapshots.empty()) return out;
  out.push_back(&snapshots.front());
  const DailyAccountSnapshot* reference = &snapshots.front();
  for (std::size_t i = 1; i < snapshots.size(); ++i) {
    const bool last = i + 1 == snapshots.size();
    if (last || !sameSignature(snapshots[i], *reference)) {
      out.push_back(&snapshots[i]);
      reference = &snapshots[i];
    }
  }
  return out;
}

namespace {

std::string payloadText(const std::vector<DailyAccountSnapshot>& snapshots,
                        std::vector<std::pair<std::size_t, KernelDate>>* objects,
                        std::optional<SnapshotTail>* tail = nullptr) {
  const auto kept = compactSnapshots(snapshots);
  std::string out;
  TextCheck check;
  // The tail's first object (see tailOfObjects): the last one on or before
  // the window's start, written from what a reader replaying the objects
  // up to it would hold. Only for objects in day order.
  std::size_t tailAt = 0;
  if (tail && kept.size() > 1) {
    bool ordered = true;
    for (std::size_t i = 1; i < kept.size() && ordered; ++i) ordered = !(kept[i]->date() < kept[i - 1]->date());
    const KernelDate windowStart = kept.back()->date().plusDays(-kSnapshotTailDays);
    if (ordered) {
      for (std::size_t i = 0; i < kept.size() && !(windowStart < kept[i]->date()); ++i) tailAt = i;
    }
  }
  SlotReplay replay;
  ObjectPlaces places;
  std::vector<const PositionSnapshot*> held;
  std::size_t nextStart = 0;
  out.push_back('[');
  const DailyAccountSnapshot* previous = nullptr;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const DailyAccountSnapshot* s = kept[i];
    // The snapshots ahead (each body and its buckets live apart in memory):
    // their bodies first, their buckets once the bodies are at hand.
    // Shown by bench_projection BM_FullRunAndPersist.
    if (i + 4 < kept.size()) {
      const char* body = reinterpret_cast<const char*>(kept[i + 4]->body().get());
      for (std::size_t line = 0; line < sizeof(SnapshotBody); line += 64) __builtin_prefetch(body + line);
    }
    if (i + 2 < kept.size()) {
      const CurrencyAmounts& cash = kept[i + 2]->cash();
      const char* bytes = reinterpret_cast<const char*>(cash.data());
      const std::size_t n = cash.size() * sizeof(CurrencyAmounts::value_type);
      for (std::size_t line = 0; line < n; line += 64) __builtin_prefetch(bytes + line);
    }
    if (previous) out.push_back(',');
    if (objects) objects->emplace_back(out.size(), s->date());
    if (tailAt > 0 && i == tailAt + 1) nextStart = out.size();
    const bool replaying = tailAt > 0 && i <= tailAt;
    appendSnapshotObject(out, *s, previous, check, replaying ? &replay : nullptr, i == tailAt ? &places : nullptr);
    if (replaying && i == tailAt) held = replay.held();
    previous = s;
  }
  out.push_back(']');
  if (tail && tailAt > 0 && check.plain) {
    const std::string_view text = out;
    SnapshotTail t;
    const std::size_t rest = nextStart > 0 ? text.size() - nextStart : 0;
    t.text.reserve(places.totalsEnd - places.start + rest + 4096);
    t.text.push_back('[');
    t.text.append(text.substr(places.start, places.positions - places.start));
    bool first = true;
    for (const PositionSnapshot* p : held) {
      if (!p) continue;
      if (!first) t.text.push_back(',');
      first = false;
      appendPositionMember(t.text, *p, check);
    }
    t.text.push_back('}');
    t.text.append(text.substr(places.totals, places.totalsEnd - places.totals));
    if (nextStart > 0) {
      t.text += "},";
      t.text.append(text.substr(nextStart));
    } else {
      t.text += "}]";
    }
    t.from = kept[tailAt]->date();
    *tail = std::move(t);
  }
  return out;
}

}  // namespace

std::string snapshotPayloadText(const std::vector<DailyAccountSnapshot>& snapshots) {
  return payloadText(snapshots, nullptr);
}

SnapshotPayload snapshotPayload(const std::vector<DailyAccountSnapshot>& snapshots) {
  SnapshotPayload out;
  std::optional<SnapshotTail> tail;
  out.text = payloadText(snapshots, &out.objects, &tail);
  if (tail) out.tail = std::move(*tail);
  return out;
}

namespace {

// Builds the decoded snapshots one after another. The positions of the
// snapshot before are shared into the next one where they did not change; a
// closed position leaves an empty slot, so that the index by asset stays
// valid from one snapshot to the next.
class PayloadAssembler {
 public:
  void startFull() {
    current_.clear();
    slot_.clear();
    empty_ = 0;
  }
  void remove(std::string_view assetId) {
    auto it = slot_.find(std::string(assetId));
    if (it == slot_.end()) return;
    current_[it->second].reset();
    slot_.erase(it);
    ++empty_;
  }
  void put(PositionSnapshot p) {
    auto [it, inserted] = slot_.try_emplace(p.assetId, current_.size());
    auto shared = SharedPositionSnapshot::make(std::move(p));
    if (inserted) {
      current_.push_back(std::move(shared));
    } else {
      current_[it->second] = std::move(shared);
    }
  }
  DailyAccountSnapshot finish(KernelDate date, CurrencyAmounts cash, CurrencyAmounts liabilities, AccountTotals totals) {
    if (empty_ > 64 && empty_ * 2 > current_.size()) {
      std::vector<SharedPositionSnapshot> packed;
      packed.reserve(current_.size() - empty_);
      slot_.clear();
      for (auto& p : current_) {
        if (!p) continue;
        slot_[p->assetId] = packed.size();
        packed.push_back(std::move(p));
      }
      current_ = std::move(packed);
      empty_ = 0;
    }
    SnapshotPositions::ChunkList chunks;
    std::size_t size = 0;
    SnapshotPositions::Chunk chunk;
    for (const auto& p : current_) {
      if (!p) continue;
      chunk.push_back(p);
      ++size;
      if (chunk.size() == SnapshotBuilder::kChunk) {
        chunks.push_back(SnapshotPositions::SharedChunk::make(std::move(chunk)));
        chunk = {};
      }
    }
    if (!chunk.empty()) chunks.push_back(SnapshotPositions::SharedChunk::make(std::move(chunk)));
    auto body = std::make_shared<SnapshotBody>();
    body->cash = std::move(cash);
    body->liabilities = std::move(liabilities);
    body->positions = SnapshotPositions(std::move(chunks), size);
    body->totals = std::move(totals);
    return DailyAccountSnapshot(date, std::move(body));
  }

 private:
  std::vector<SharedPositionSnapshot> current_;
  std::unordered_map<std::string, std::size_t> slot_;
  std::size_t empty_ = 0;
};

// The end of a snapshot object after its totals: "}" for a whole one, or
// the positions it removes from the one before.
bool readObjectEnd(JsonCursor& c, bool& full, std::vector<std::string_view>& removed) {
  if (c.literal("}")) {
    full = true;
    return true;
  }
  if (!c.literal(",\"positionsDelta\":true,\"removedPositions\":[")) return false;
  full = false;
  if (!c.literal("]")) {
    do {
      auto id = c.plainString();
      if (!id) return false;
      removed.push_back(*id);
    } while (c.literal(","));
    if (!c.literal("]")) return false;
  }
  return c.literal("}");
}

// Reads one snapshot object in the layout appendSnapshotObject writes.
struct FastSnapshotReader {
  JsonCursor c;
  std::optional<std::string_view> v;
  SharedStringPool texts;  // asset ids and currencies

  bool str(const char* key) { return c.literal(key) && (v = c.plainString()).has_value(); }
  bool dec(const char* key, Decimal& out) {
    if (!str(key)) return false;
    out = parseStoredDecimal(*v).value_or(Decimal());
    return true;
  }
  bool amounts(CurrencyAmounts& out) {
    if (!c.literal("{")) return false;
    if (c.literal("}")) return true;
    do {
      auto key = c.plainString();
      if (!key || !c.literal(":") || !(v = c.plainString())) return false;
      for (const auto& e : out) {
        if (e.first == *key) return false;
      }
      out.emplace_back(texts.get(*key), parseStoredDecimal(*v).value_or(Decimal()));
    } while (c.literal(","));
    return c.literal("}");
  }
  // One object as read, before it is applied to the assembler.
  struct Object {
    KernelDate date;
    CurrencyAmounts cash;
    CurrencyAmounts liabilities;
    std::vector<PositionSnapshot> positions;
    AccountTotals totals;
    bool full = true;
    std::vector<std::string_view> removed;
  };
  bool read(Object& o) {
    if (!str("{\"date\":")) return false;
    o.date = parseIsoDate(*v).value_or(KernelDate());
    if (!c.literal(",\"cash\":") || !amounts(o.cash)) return false;
    if (!c.literal(",\"liabilities\":") || !amounts(o.liabilities)) return false;
    if (!c.literal(",\"positions\":{")) return false;
    std::vector<PositionSnapshot>& positions = o.positions;
    if (!c.literal("}")) {
      do {
        auto key = c.plainString();
        PositionSnapshot p;
        if (!key || !c.literal(":") || !str("{\"assetId\":")) return false;
        p.assetId = texts.get(*v);
        if (p.assetId != *key || !str(",\"currency\":")) return false;
        p.currency = texts.get(*v);
        if (!dec(",\"quantity\":", p.quantity) || !dec(",\"costBasis\":", p.costBasis) ||
            !dec(",\"bookCostAccount\":", p.bookCostAccount) || !dec(",\"bookCostBase\":", p.bookCostBase)) {
          return false;
        }
        if (!c.literal(",\"bookCostKnown\":") || !c.boolean(p.bookCostKnown) || !c.literal("}")) return false;
        for (const auto& q : positions) {
          if (q.assetId == p.assetId) return false;
        }
        positions.push_back(std::move(p));
      } while (c.literal(","));
      if (!c.literal("}")) return false;
    }
    AccountTotals& t = o.totals;
    if (!dec(",\"netContribution\":", t.netContribution) || !dec(",\"netContributionBase\":", t.netContributionBase) ||
        !dec(",\"realized\":", t.realized) || !dec(",\"realizedBase\":", t.realizedBase) ||
        !dec(",\"income\":", t.income) || !dec(",\"incomeBase\":", t.incomeBase) || !dec(",\"fees\":", t.fees) ||
        !dec(",\"taxes\":", t.taxes)) {
      return false;
    }
    return readObjectEnd(c, o.full, o.removed);
  }
  // The object's positions into the assembler (the first object of a
  // payload always holds all of them).
  static void apply(PayloadAssembler& a, Object& o, bool first) {
    if (o.full || first) {
      a.startFull();
    } else {
      for (std::string_view id : o.removed) a.remove(id);
    }
    for (PositionSnapshot& p : o.positions) a.put(std::move(p));
  }
  bool object(PayloadAssembler& a, bool first, std::vector<DailyAccountSnapshot>& out) {
    Object o;
    if (!read(o)) return false;
    apply(a, o, first);
    out.push_back(a.finish(o.date, std::move(o.cash), std::move(o.liabilities), std::move(o.totals)));
    return true;
  }
};

// Objects before a cut, replayed without reading their numbers: only the
// latest text of every position, cash bucket, liability and total counts
// at the cut, so the texts are kept and read once there.
struct RawSnapshotReplay {
  struct RawPosition {
    std::string_view assetId;
    std::string_view currency;
    std::string_view quantity, costBasis, bookCostAccount, bookCostBase;
    bool bookCostKnown = true;
  };
  using RawAmounts = std::vector<std::pair<std::string_view, std::string_view>>;
  struct Object {
    std::string_view date;
    RawAmounts cash;
    RawAmounts liabilities;
    std::vector<RawPosition> positions;
    std::array<std::string_view, 8> totals;
    bool full = true;
    std::vector<std::string_view> removed;
  };

  JsonCursor c;
  std::optional<std::string_view> v;
  mutable SharedStringPool texts;  // asset ids and currencies
  // The replayed positions in the assembler's slot order (a removed one
  // leaves an empty slot).
  std::vector<std::optional<RawPosition>> held;
  std::unordered_map<std::string_view, std::size_t> slotOf;

  bool str(const char* key) { return c.literal(key) && (v = c.plainString()).has_value(); }
  bool amounts(RawAmounts& out) {
    if (!c.literal("{")) return false;
    if (c.literal("}")) return true;
    do {
      auto key = c.plainString();
      if (!key || !c.literal(":") || !(v = c.plainString())) return false;
      for (const auto& e : out) {
        if (e.first == *key) return false;
      }
      out.emplace_back(*key, *v);
    } while (c.literal(","));
    return c.literal("}");
  }
  bool read(Object& o) {
    if (!str("{\"date\":")) return false;
    o.date = *v;
    if (!c.literal(",\"cash\":") || !amounts(o.cash)) return false;
    if (!c.literal(",\"liabilities\":") || !amounts(o.liabilities)) return false;
    if (!c.literal(",\"positions\":{")) return false;
    if (!c.literal("}")) {
      do {
        auto key = c.plainString();
        RawPosition p;
        if (!key || !c.literal(":") || !str("{\"assetId\":")) return false;
        p.assetId = *v;
        if (p.assetId != *key || !str(",\"currency\":")) return false;
        p.currency = *v;
        if (!str(",\"quantity\":")) return false;
        p.quantity = *v;
        if (!str(",\"costBasis\":")) return false;
        p.costBasis = *v;
        if (!str(",\"bookCostAccount\":")) return false;
        p.bookCostAccount = *v;
        if (!str(",\"bookCostBase\":")) return false;
        p.bookCostBase = *v;
        if (!c.literal(",\"bookCostKnown\":") || !c.boolean(p.bookCostKnown) || !c.literal("}")) return false;
        for (const auto& q : o.positions) {
          if (q.assetId == p.assetId) return false;
        }
        o.positions.push_back(p);
      } while (c.literal(","));
      if (!c.literal("}")) return false;
    }
    static constexpr const char* kTotals[] = {",\"netContribution\":", ",\"netContributionBase\":", ",\"realized\":",
                                              ",\"realizedBase\":",    ",\"income\":",              ",\"incomeBase\":",
                                              ",\"fees\":",            ",\"taxes\":"};
    for (std::size_t i = 0; i < 8; ++i) {
      if (!str(kTotals[i])) return false;
      o.totals[i] = *v;
    }
    return readObjectEnd(c, o.full, o.removed);
  }
  void apply(const Object& o, bool first) {
    if (o.full || first) {
      held.clear();
      slotOf.clear();
    } else {
      for (std::string_view id : o.removed) {
        auto it = slotOf.find(id);
        if (it == slotOf.end()) continue;
        held[it->second].reset();
        slotOf.erase(it);
      }
    }
    for (const RawPosition& p : o.positions) {
      auto [it, inserted] = slotOf.try_emplace(p.assetId, held.size());
      if (inserted) {
        held.emplace_back(p);
      } else {
        held[it->second] = p;
      }
    }
  }
  static Decimal number(std::string_view text) { return parseStoredDecimal(text).value_or(Decimal()); }
  CurrencyAmounts amountsOf(const RawAmounts& raw) const {
    CurrencyAmounts out;
    out.reserve(raw.size());
    for (const auto& [key, value] : raw) out.emplace_back(texts.get(key), number(value));
    return out;
  }
  // The snapshot of `o` (the last object applied), its positions put into
  // `a` in slot order, as replaying it there would leave them.
  DailyAccountSnapshot finish(const Object& o, PayloadAssembler& a) const {
    a.startFull();
    for (const auto& slot : held) {
      if (!slot) continue;
      PositionSnapshot p;
      p.assetId = texts.get(slot->assetId);
      p.currency = texts.get(slot->currency);
      p.quantity = number(slot->quantity);
      p.costBasis = number(slot->costBasis);
      p.bookCostAccount = number(slot->bookCostAccount);
      p.bookCostBase = number(slot->bookCostBase);
      p.bookCostKnown = slot->bookCostKnown;
      a.put(std::move(p));
    }
    AccountTotals t;
    t.netContribution = number(o.totals[0]);
    t.netContributionBase = number(o.totals[1]);
    t.realized = number(o.totals[2]);
    t.realizedBase = number(o.totals[3]);
    t.income = number(o.totals[4]);
    t.incomeBase = number(o.totals[5]);
    t.fees = number(o.totals[6]);
    t.taxes = number(o.totals[7]);
    return a.finish(parseIsoDate(o.date).value_or(KernelDate()), amountsOf(o.cash), amountsOf(o.liabilities),
                    std::move(t));
  }
};

}  // namespace

std::vector<DailyAccountSnapshot> decodeSnapshotPayload(const Json& value) {
  std::vector<DailyAccountSnapshot> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  PayloadAssembler a;
  for (const Json& j : value) {
    if (!j.is_object()) continue;
    const DailyAccountSnapshot decoded = decodeAccountSnapshot(j);
    auto delta = j.find("positionsDelta");
    const bool isDelta = delta != j.end() && delta->is_boolean() && delta->get<bool>() && !out.empty();
    if (!isDelta) {
      a.startFull();
    } else if (auto removed = j.find("removedPositions"); removed != j.end() && removed->is_array()) {
      for (const Json& id : *removed) {
        if (id.is_string()) a.remove(id.get_ref<const std::string&>());
      }
    }
    for (const PositionSnapshot& p : decoded.positions()) a.put(p);
    out.push_back(a.finish(decoded.date(), decoded.cash(), decoded.liabilities(), decoded.totals()));
  }
  return out;
}

std::vector<DailyAccountSnapshot> decodeSnapshotPayloadText(std::string_view text) {
  FastSnapshotReader r{JsonCursor{text.data(), text.data() + text.size()}, std::nullopt};
  std::vector<DailyAccountSnapshot> out;
  PayloadAssembler a;
  bool ok = r.c.literal("[");
  if (ok && !r.c.literal("]")) {
    do {
      if (!r.object(a, out.empty(), out)) {
        ok = false;
        break;
      }
    } while (r.c.literal(","));
    ok = ok && r.c.literal("]");
  }
  if (ok && r.c.p == r.c.end) return out;
  auto json = decodeJson(text);
  return json ? decodeSnapshotPayload(*json) : std::vector<DailyAccountSnapshot>{};
}

std::optional<std::vector<DailyAccountSnapshot>> decodeSnapshotPayloadTextFrom(std::string_view text,
                                                                              KernelDate cut) {
  const char* const end = text.data() + text.size();
  RawSnapshotReplay raw{JsonCursor{text.data(), end}, std::nullopt, {}, {}};
  std::vector<DailyAccountSnapshot> out;
  PayloadAssembler a;
  if (!raw.c.literal("[")) return std::nullopt;
  if (raw.c.literal("]")) return raw.c.p == end ? std::optional(std::move(out)) : std::nullopt;
  // The objects on or before the cut are replayed without their numbers;
  // the latest of them is read whole, then every later one.
  std::optional<RawSnapshotReplay::Object> last;
  KernelDate lastDate;
  const char* rest = nullptr;
  bool more = true;
  while (true) {
    const char* at = raw.c.p;
    RawSnapshotReplay::Object o;
    if (!raw.read(o)) return std::nullopt;
    const KernelDate date = parseIsoDate(o.date).value_or(KernelDate());
    if (last && date < lastDate) return std::nullopt;  // not in day order
    if (cut < date) {
      rest = at;
      break;
    }
    raw.apply(o, !last);
    last = std::move(o);
    lastDate = date;
    if (!raw.c.literal(",")) {
      more = false;
      break;
    }
  }
  if (!more) {
    if (!raw.c.literal("]") || raw.c.p != end) return std::nullopt;
    out.push_back(raw.finish(*last, a));
    return out;
  }
  if (last) out.push_back(raw.finish(*last, a));
  FastSnapshotReader r{JsonCursor{rest, end}, std::nullopt};
  bool first = !last;
  KernelDate previous = lastDate;
  do {
    FastSnapshotReader::Object o;
    if (!r.read(o)) return std::nullopt;
    if (!first && o.date < previous) return std::nullopt;
    previous = o.date;
    FastSnapshotReader::apply(a, o, first);
    first = false;
    out.push_back(a.finish(o.date, std::move(o.cash), std::move(o.liabilities), std::move(o.totals)));
  } while (r.c.literal(","));
  if (!r.c.literal("]") || r.c.p != end) return std::nullopt;
  return out;
}

namespace {

// The tail of a payload whose objects (where each starts, and its day, in
// order) are known.
std::optional<SnapshotTail> tailOfObjects(std::string_view payload,
                                          const std::vector<std::pair<const char*, KernelDate>>& objects,
                                          int windowDays);

}  // namespace

std::optional<SnapshotTail> snapshotPayloadTail(const SnapshotPayload& payload, int windowDays) {
  if (payload.tail && windowDays == kSnapshotTailDays) return payload.tail;
  const std::string_view text = payload.text;
  std::vector<std::pair<const char*, KernelDate>> objects;
  objects.reserve(payload.objects.size());
  for (const auto& [at, date] : payload.objects) {
    // Not as snapshotPayload writes it: found by reading the text.
    if (at >= text.size() || text[at] != '{' || (!objects.empty() && date < objects.back().second)) {
      return snapshotPayloadTail(text, windowDays);
    }
    objects.emplace_back(text.data() + at, date);
  }
  if (objects.empty()) {
    if (text != "[]") return snapshotPayloadTail(text, windowDays);
    return SnapshotTail{std::string(text), std::nullopt};
  }
  return tailOfObjects(text, objects, windowDays);
}

std::optional<SnapshotTail> snapshotPayloadTail(std::string_view payload, int windowDays) {
  const char* const begin = payload.data();
  const char* const end = begin + payload.size();
  // First the objects' places and days, then the replay up to the window.
  std::vector<std::pair<const char*, KernelDate>> objects;
  {
    RawSnapshotReplay raw{JsonCursor{begin, end}, std::nullopt, {}, {}};
    if (!raw.c.literal("[")) return std::nullopt;
    if (raw.c.literal("]")) {
      if (raw.c.p != end) return std::nullopt;
      return SnapshotTail{std::string(payload), std::nullopt};
    }
    do {
      const char* at = raw.c.p;
      RawSnapshotReplay::Object o;
      if (!raw.read(o)) return std::nullopt;
      const auto date = parseIsoDate(o.date);
      if (!date || (!objects.empty() && *date < objects.back().second)) return std::nullopt;
      objects.emplace_back(at, *date);
    } while (raw.c.literal(","));
    if (!raw.c.literal("]") || raw.c.p != end) return std::nullopt;
  }
  return tailOfObjects(payload, objects, windowDays);
}

namespace {

std::optional<SnapshotTail> tailOfObjects(std::string_view payload,
                                          const std::vector<std::pair<const char*, KernelDate>>& objects,
                                          int windowDays) {
  const char* const begin = payload.data();
  const char* const end = begin + payload.size();
  const KernelDate windowStart = objects.back().second.plusDays(-windowDays);
  std::size_t k = 0;
  bool inside = false;
  for (std::size_t i = 0; i < objects.size() && !(windowStart < objects[i].second); ++i) {
    k = i;
    inside = true;
  }
  if (!inside || k == 0) return SnapshotTail{std::string(payload), std::nullopt};
  RawSnapshotReplay raw{JsonCursor{begin, end}, std::nullopt, {}, {}};
  raw.c.literal("[");
  RawSnapshotReplay::Object last;
  for (std::size_t i = 0; i <= k; ++i) {
    if (i > 0) raw.c.literal(",");
    RawSnapshotReplay::Object o;
    if (!raw.read(o)) return std::nullopt;
    raw.apply(o, i == 0);
    last = std::move(o);
  }
  // The snapshot at k whole, from its stored texts (the layout of a full
  // object), then the objects after it verbatim.
  std::string out;
  // A window of the last day alone keeps no object after k.
  const char* const after = k + 1 < objects.size() ? objects[k + 1].first : end;
  out.reserve(static_cast<std::size_t>(end - after) + 4096);
  auto quoted = [&](std::string_view v) {
    out += '"';
    out += v;
    out += '"';
  };
  auto amounts = [&](const RawSnapshotReplay::RawAmounts& list) {
    out += '{';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      quoted(list[i].first);
      out += ':';
      quoted(list[i].second);
    }
    out += '}';
  };
  out += "[{\"date\":";
  quoted(last.date);
  out += ",\"cash\":";
  amounts(last.cash);
  out += ",\"liabilities\":";
  amounts(last.liabilities);
  out += ",\"positions\":{";
  bool first = true;
  for (const auto& slot : raw.held) {
    if (!slot) continue;
    if (!first) out += ',';
    first = false;
    quoted(slot->assetId);
    out += ":{\"assetId\":";
    quoted(slot->assetId);
    out += ",\"currency\":";
    quoted(slot->currency);
    out += ",\"quantity\":";
    quoted(slot->quantity);
    out += ",\"costBasis\":";
    quoted(slot->costBasis);
    out += ",\"bookCostAccount\":";
    quoted(slot->bookCostAccount);
    out += ",\"bookCostBase\":";
    quoted(slot->bookCostBase);
    out += ",\"bookCostKnown\":";
    out += slot->bookCostKnown ? "true}" : "false}";
  }
  out += '}';
  static constexpr const char* kTotals[] = {",\"netContribution\":", ",\"netContributionBase\":", ",\"realized\":",
                                            ",\"realizedBase\":",    ",\"income\":",              ",\"incomeBase\":",
                                            ",\"fees\":",            ",\"taxes\":"};
  for (std::size_t i = 0; i < 8; ++i) {
    out += kTotals[i];
    quoted(last.totals[i]);
  }
  if (after == end) {
    out += "}]";
  } else {
    out += "},";
    out.append(after, end);
  }
  return SnapshotTail{std::move(out), objects[k].second};
}

}  // namespace

std::optional<std::string> splicePayloadText(std::string_view stored, KernelDate start,
                                             const std::vector<DailyAccountSnapshot>& fresh) {
  RawSnapshotReplay r{JsonCursor{stored.data(), stored.data() + stored.size()}, std::nullopt, {}, {}};
  PayloadAssembler a;
  if (!r.c.literal("[") || r.c.literal("]")) return std::nullopt;
  // Only the days before the start are replayed (without their numbers);
  // the last of them, the compaction's reference for the fresh days, is
  // read whole once the first day on or after the start shows it was last.
  std::optional<RawSnapshotReplay::Object> pending;
  std::optional<DailyAccountSnapshot> reference;
  const char* keptEnd = nullptr;
  KernelDate last;
  bool first = true;
  do {
    RawSnapshotReplay::Object o;
    if (!r.read(o)) return std::nullopt;
    const KernelDate date = parseIsoDate(o.date).value_or(KernelDate());
    if (!first && date < last) return std::nullopt;  // not in day order
    last = date;
    if (!(date < start)) {
      if (pending) reference = r.finish(*pending, a);
      break;
    }
    r.apply(o, first);
    first = false;
    pending = std::move(o);
    keptEnd = r.c.p;
  } while (r.c.literal(","));
  // The stored last day was kept for being the last: with days after it, it
  // might not be kept; without a day before the start nothing is spliced.
  if (!reference || last < start) return std::nullopt;

  std::string out(stored.substr(0, static_cast<std::size_t>(keptEnd - stored.data())));
  TextCheck check;
  const DailyAccountSnapshot* previous = &*reference;
  std::size_t from = 0;
  while (from < fresh.size() && fresh[from].date() < start) ++from;
  for (std::size_t i = from; i < fresh.size(); ++i) {
    const bool lastDay = i + 1 == fresh.size();
    if (!lastDay && sameSignature(fresh[i], *previous)) continue;
    out += ',';
    appendSnapshotObject(out, fresh[i], previous, check);
    previous = &fresh[i];
  }
  out += ']';
  return out;
}

namespace {

// Where a tail's objects after its first start in the payload it was made of:
// the tail's first object's day and the offsets of its second object in the
// tail and in the payload. Nothing when the tail's later objects are not the
// payload's last ones (or it has none).
struct TailPlace {
  KernelDate from;
  std::size_t inTail = 0;
  std::size_t inPayload = 0;
};

std::optional<TailPlace> tailPlace(std::string_view payload, std::string_view tail) {
  // A tail that is the whole payload has no first object of its own.
  if (tail == payload) return std::nullopt;
  RawSnapshotReplay r{JsonCursor{tail.data(), tail.data() + tail.size()}, std::nullopt, {}, {}};
  RawSnapshotReplay::Object first;
  if (!r.c.literal("[") || !r.read(first) || !r.c.literal(",")) return std::nullopt;
  const auto from = parseIsoDate(first.date);
  if (!from) return std::nullopt;
  const std::size_t inTail = static_cast<std::size_t>(r.c.p - tail.data());
  const std::size_t rest = tail.size() - inTail;
  if (payload.size() <= rest) return std::nullopt;
  const std::size_t inPayload = payload.size() - rest;
  if (payload[inPayload - 1] != ',' || payload.substr(inPayload) != tail.substr(inTail)) return std::nullopt;
  return TailPlace{*from, inTail, inPayload};
}

}  // namespace

std::optional<SnapshotTail> snapshotPayloadTailAfter(std::string_view payload, std::string_view earlier,
                                                     std::string_view tail, int windowDays) {
  const std::optional<TailPlace> place = tailPlace(earlier, tail);
  if (!place || payload.size() <= place->inPayload ||
      payload.substr(0, place->inPayload) != earlier.substr(0, place->inPayload)) {
    return std::nullopt;
  }
  // The days of the objects after the tail's first, as the payload now has them.
  const char* const end = payload.data() + payload.size();
  RawSnapshotReplay r{JsonCursor{payload.data() + place->inPayload, end}, std::nullopt, {}, {}};
  std::optional<KernelDate> next;
  KernelDate last = place->from;
  do {
    RawSnapshotReplay::Object o;
    if (!r.read(o)) return std::nullopt;
    const auto date = parseIsoDate(o.date);
    if (!date || *date < last) return std::nullopt;
    last = *date;
    if (!next) next = *date;
  } while (r.c.literal(","));
  if (!r.c.literal("]") || r.c.p != end) return std::nullopt;
  // The first object must still be the latest on or before the window's start.
  const KernelDate windowStart = last.plusDays(-windowDays);
  if (windowStart < place->from || !(windowStart < *next)) return std::nullopt;
  SnapshotTail out;
  out.text.reserve(place->inTail + (payload.size() - place->inPayload));
  out.text.append(tail.substr(0, place->inTail));
  out.text.append(payload.substr(place->inPayload));
  out.from = place->from;
  return out;
}

std::optional<std::string> splicePayloadTextFromTail(std::string_view stored, std::string_view tail, KernelDate start,
                                                     const std::vector<DailyAccountSnapshot>& fresh) {
  const std::optional<TailPlace> place = tailPlace(stored, tail);
  if (!place || !(place->from < start)) return std::nullopt;
  std::optional<std::string> spliced = splicePayloadText(tail, start, fresh);
  // The splice keeps the tail's first object and what follows it up to the
  // start, which from there on is the payload's own text.
  if (!spliced || spliced->size() < place->inTail || spliced->compare(0, place->inTail, tail.substr(0, place->inTail))) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(place->inPayload + (spliced->size() - place->inTail));
  out.append(stored.substr(0, place->inPayload));
  out.append(std::string_view(*spliced).substr(place->inTail));
  return out;
}

std::vector<DailyAccountSnapshot> expandSnapshots(std::vector<DailyAccountSnapshot> snapshots, KernelDate asOf) {
  std::vector<DailyAccountSnapshot> out;
  if (snapshots.empty()) return out;
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const DailyAccountSnapshot& a, const DailyAccountSnapshot& b) { return a.date() < b.date(); });
  const KernelDate first = snapshots.front().date();
  if (first > asOf) return out;
  out.reserve(static_cast<std::size_t>(asOf - first) + 1);
  std::size_t next = 0;
  const DailyAccountSnapshot* current = nullptr;
  for (KernelDate day = first; day <= asOf; day = day.next()) {
    while (next < snapshots.size() && snapshots[next].date() <= day) current = &snapshots[next++];
    out.push_back(current->withDate(day));
  }
  return out;
}

}  // namespace cindral::projection
