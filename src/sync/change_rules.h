#pragma once

// The rules by which the cloud takes a change set and a device takes a cloud row, free of any
// database: whatever holds the cloud's rows applies them alike.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_store.h"

namespace brellow {

using RecordRef = std::pair<RecordType, std::int64_t>;

// A record as the cloud holds it; `values` in field order, as stored values.
struct CloudRow {
  RecordType type = RecordType::currency;
  std::int64_t key = 0;
  bool deleted = false;
  std::vector<SqlValue> values;
  // Written by the mirror's own writers, not changed by hand since (see the cloud's check column).
  bool intact = true;
  std::int64_t seq = 0;  // the commit that wrote it last
};

// Balances add up the changes of several devices in whatever order they come. The cloud keeps
// them on a grid of thousandths (the finest minor unit of any currency) and so does a device with
// what it takes in: every sum of such values is exact, so it ends on the same value everywhere.
double onMoneyGrid(double value);

// What taking one change set writes.
struct PlannedWrite {
  ChangeOp op = ChangeOp::update;
  RecordType type = RecordType::currency;
  std::int64_t key = 0;
  // An insert: every field. An update: the fields it writes, an additive one as its new sum.
  std::vector<std::pair<int, SqlValue>> values;
};

struct ChangeSetPlan {
  std::optional<std::string> refused;  // why none of the change set may apply; then nothing is written
  std::vector<PlannedWrite> writes;
  // Records the device must take from the cloud again although the set applied: its copy differs.
  std::vector<RecordRef> reread;
};

// The records whose cloud rows planChangeSet needs: those the set changes and those it links to.
std::vector<RecordRef> recordsToRead(const std::vector<const RecordSchema*>& schemas,
                                     const std::vector<const OutboxRow*>& set);

// Every read of the set is checked before anything is written, a link to a record deleted in the
// same set reading as none. `cloud` holds the cloud's rows of recordsToRead(set); a record missing
// there is one the cloud does not hold. `schemas` is indexed by record type.
ChangeSetPlan planChangeSet(const std::vector<const RecordSchema*>& schemas, const std::vector<const OutboxRow*>& set,
                            const std::map<RecordRef, CloudRow>& cloud);

// Why a cloud row breaks the rules every stored value keeps (numbers finite and in range, ids
// that are ids, texts UTF-8 within their lengths); none when it keeps them. Links are the
// caller's to check: whether their records exist depends on what else it holds.
std::optional<std::string> cloudRowError(const RecordSchema& schema, const CloudRow& row);

}  // namespace brellow
