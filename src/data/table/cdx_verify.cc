// The check of an index's orders against their table, made once before the first
// write (and on demand by the tools): each order's pages sound, its keys in machine
// order, and exactly the entries of the table's records; what it notes on the way, the
// records whose key another record holds in a unique order, keeps the upkeep from
// scanning the table when that holder leaves its key.
#include <algorithm>

#include "data/table/cdx_digest.h"
#include "data/table/cdx_index.h"
#include "data/table/record.h"

namespace rukal {

void CdxIndex::verifyFailed(size_t i, const std::string& fault) {
  CdxTag& tag = *tags_[i];
  if (fault.find("keys out of machine order") != std::string::npos) {
    tag.refuse("keys not in machine order, so sorted by another collation");
    verified_[i] = true;
    return;
  }
  damaged_ = true;
  if (lastFault_.empty()) lastFault_ = fault.rfind("order ", 0) == 0 ? fault : "order " + tag.name() + ": " + fault;
}

bool CdxIndex::verifyAll(size_t limit) {
  if (allVerified_) return !damaged_;
  // Orders that can be checked against the table are checked together, reading the
  // table once; the others only have their pages walked.
  std::vector<size_t> against;
  for (size_t i = 0; i < limit && !damaged_; ++i) {
    if (verified_[i]) continue;
    CdxTag& tag = *tags_[i];
    if (table_ && tag.writeRefusal().empty()) {
      against.push_back(i);
      continue;
    }
    std::string fault;
    if (tag.walk(nullptr, fault)) verified_[i] = true;
    else verifyFailed(i, fault);
  }
  if (!damaged_ && !against.empty()) {
    std::vector<bool> ok = agree(against, true);
    for (size_t k = 0; k < against.size() && !damaged_; ++k) {
      size_t i = against[k];
      std::string fault;
      if (ok[k] || checkOrderExactly(i, fault)) verified_[i] = true;
      else verifyFailed(i, fault);
    }
  }
  allVerified_ = !damaged_ && limit == tags_.size();
  return !damaged_;
}

bool CdxIndex::checkOrder(size_t i, std::string& fault) {
  if (agree({i}, false)[0]) return true;
  return checkOrderExactly(i, fault);
}

std::vector<bool> CdxIndex::agree(const std::vector<size_t>& orders, bool collect) {
  std::vector<bool> ok(orders.size(), false);
  if (!table_) return ok;
  if (collect && hidden_.size() < tags_.size()) hidden_.resize(tags_.size());
  uint32_t records = table_->recordCount();
  // What each order holds, from its pages: every entry once in strict order (the walk
  // checks that), counted and digested; a unique order must hold each key once.
  struct Check {
    CdxTag* tag;
    bool unique;
    bool sound = true;
    CdxDigest stored, wanted;
    uint64_t holders = 0;
  };
  std::vector<Check> checks;
  for (size_t i : orders) {
    CdxTag& t = *tags_[i];
    Check c{&t, t.unique() || t.candidate()};
    if (!t.writeRefusal().empty() && t.writeRefusal().rfind("index shared", 0) != 0) c.sound = false;
    std::string why;
    if (c.sound) {
      std::string prev;
      bool first = true;
      bool twice = false;
      bool walked = t.walk(
          [&](std::string_view key, uint32_t recno) {
            c.stored.add(key, recno);
            if (!c.unique) return;
            if (!first && prev == key) twice = true;
            prev.assign(key);
            first = false;
          },
          why);
      c.sound = walked && !twice;
    }
    checks.push_back(std::move(c));
  }
  if (collect) {
    for (size_t k = 0; k < orders.size(); ++k)
      if (checks[k].unique) hidden_[orders[k]].clear();
  }
  // The table once, in runs of records read in one call, each record keyed in every
  // order. An ordinary order must hold exactly these entries: the same count and
  // digest (keys in strict order make equal sets equal sequences). In a unique order
  // each record's key must be found, and the entries whose record is the one found
  // (each record gives at most one) must be all it holds; in a candidate order every
  // record must be the one found.
  size_t length = static_cast<size_t>(schema_->recordLength);
  uint32_t perRun = static_cast<uint32_t>(std::max<size_t>(1, (size_t{1} << 20) / length));
  std::vector<uint8_t> run(static_cast<size_t>(perRun) * length);
  std::string key, why;
  for (uint32_t r = 1; r <= records;) {
    uint32_t got = table_->readRecords(r, std::min(perRun, records - r + 1), run.data());
    if (got == 0) return ok;
    for (uint32_t j = 0; j < got; ++j, ++r) {
      const uint8_t* rec = run.data() + static_cast<size_t>(j) * length;
      for (size_t k = 0; k < checks.size(); ++k) {
        Check& c = checks[k];
        if (!c.sound) continue;
        bool included = false;
        if (!c.tag->recordKey(rec, r, key, included, why)) {
          c.sound = false;
          continue;
        }
        if (!included) continue;
        if (!c.unique) {
          c.wanted.add(key, r);
          continue;
        }
        OrderEntry holder;
        why.clear();
        if (!c.tag->findKey(key, holder, why)) {
          c.sound = false;
          continue;
        }
        if (holder.recno == r) ++c.holders;
        else if (c.tag->candidate()) c.sound = false;
        else if (collect) hidden_[orders[k]][key].push_back(r);
      }
    }
  }
  for (size_t k = 0; k < checks.size(); ++k) {
    const Check& c = checks[k];
    ok[k] = c.sound && (c.unique ? c.holders == c.stored.count() : c.stored == c.wanted);
  }
  return ok;
}

bool CdxIndex::checkOrderExactly(size_t i, std::string& fault) {
  CdxTag& t = *tags_[i];
  std::string why;
  std::vector<OrderEntry> actual;
  if (!table_) {
    fault = "no table to check order " + t.name() + " against";
    return false;
  }
  if (!t.writeRefusal().empty() && t.writeRefusal().rfind("index shared", 0) != 0) {
    fault = "order " + t.name() + " cannot be reproduced: " + t.writeRefusal();
    return false;
  }
  if (!t.walk(&actual, why)) {
    fault = "order " + t.name() + ": " + why;
    return false;
  }
  std::vector<OrderEntry> expected;
  std::vector<uint8_t> buf(schema_->recordLength);
  std::vector<std::string> keyOf(table_->recordCount() + 1);
  std::vector<bool> in(table_->recordCount() + 1, false);
  for (uint32_t r = 1; r <= table_->recordCount(); ++r) {
    if (!table_->readRecord(r, buf.data())) {
      fault = "record " + std::to_string(r) + " cannot be read";
      return false;
    }
    bool included;
    if (!t.recordKey(buf.data(), r, keyOf[r], included, why)) {
      fault = "order " + t.name() + ": record " + std::to_string(r) + ": " + why;
      return false;
    }
    in[r] = included;
    if (included) expected.push_back(OrderEntry{keyOf[r], r});
  }
  std::sort(expected.begin(), expected.end(),
            [](const OrderEntry& a, const OrderEntry& b) { return compareEntry(a.key, a.recno, b.key, b.recno) < 0; });
  if (t.unique() || t.candidate()) {
    for (size_t k = 1; k < expected.size(); ++k) {
      if (t.candidate() && expected[k].key == expected[k - 1].key) {
        fault = "candidate order " + t.name() + ": records " + std::to_string(expected[k - 1].recno) + " and " +
                std::to_string(expected[k].recno) + " have the same key";
        return false;
      }
    }
    std::vector<std::string> keys;
    for (const OrderEntry& e : expected)
      if (keys.empty() || keys.back() != e.key) keys.push_back(e.key);
    for (size_t k = 0; k < actual.size(); ++k) {
      const OrderEntry& a = actual[k];
      if (a.recno > table_->recordCount() || !in[a.recno] || keyOf[a.recno] != a.key) {
        fault = "order " + t.name() + ": entry of record " + std::to_string(a.recno) + " does not match the record";
        return false;
      }
      if (k > 0 && actual[k - 1].key == a.key) {
        fault = "unique order " + t.name() + ": key held twice";
        return false;
      }
    }
    if (actual.size() != keys.size()) {
      fault = "order " + t.name() + ": holds " + std::to_string(actual.size()) + " keys, the table has " +
              std::to_string(keys.size()) + " distinct keys";
      return false;
    }
    return true;
  }
  for (size_t k = 0; k < std::max(actual.size(), expected.size()); ++k) {
    if (k >= actual.size()) {
      fault = "order " + t.name() + ": record " + std::to_string(expected[k].recno) + " is missing";
      return false;
    }
    if (k >= expected.size()) {
      fault = "order " + t.name() + ": entry of record " + std::to_string(actual[k].recno) + " is extra";
      return false;
    }
    if (actual[k].recno != expected[k].recno || actual[k].key != expected[k].key) {
      uint32_t r = actual[k].recno;
      fault = "order " + t.name() + ": entry " + std::to_string(k + 1) + " (record " + std::to_string(r) +
              ") differs from the table's sorted keys (record " + std::to_string(expected[k].recno) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace rukal
