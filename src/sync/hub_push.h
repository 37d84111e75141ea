#pragma once

// How a hub takes one batch of change sets, whatever holds its rows (the PostgreSQL mirror, the
// server's own hub file): by name once, whole or not at all by the rules of change_rules.h. The
// hub opens the batch's transaction, holds its push lock and gives the batch its commit number;
// this code decides what is written and how each change set is answered.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_store.h"
#include "sync/change_rules.h"

namespace brellow {

enum class PushAnswer {
  applied,
  refused,  // nothing of it applied: the device takes the cloud's version of its records
  partial,  // applied, but the device takes the cloud's version of `reread`
  unknown,  // the cloud cannot say whether it applied (sent before it kept names): as for refused,
            // without making its deletions again
};

// The answer as a word ("applied", ...) and back; a word of a later version, or "forgotten", reads
// as unknown.
const char* answerWord(PushAnswer answer);
PushAnswer answerOf(const std::string& word);

struct ChangeSetOutcome {
  std::int64_t changeSet = 0;
  PushAnswer answer = PushAnswer::applied;
  std::vector<RecordRef> reread;  // partial only
  std::optional<std::string> why;
};

struct PushResult {
  std::size_t pushed = 0;              // rows of the change sets the cloud took
  std::vector<ChangeSetOutcome> sets;  // one per change set of the batch, in order
};

// The name of a change set written before change sets had names: its device and number.
std::string legacyChangeSetPrefix(const std::string& device);

// One batch's reads and writes in the hub's store, inside the transaction the hub holds for it.
class HubBatch {
 public:
  virtual ~HubBatch() = default;
  // The hub's rows of these keys, held until the batch ends.
  virtual std::vector<CloudRow> rowsByKey(const RecordSchema& schema, const std::vector<std::int64_t>& keys) = 0;
  // Writes carry the batch's commit number and its device.
  virtual void insert(const RecordSchema& schema, const std::vector<const PlannedWrite*>& writes) = 0;
  virtual void update(const RecordSchema& schema, const PlannedWrite& write) = 0;
  virtual void markDeleted(const RecordSchema& schema, std::int64_t key) = 0;
  // Sets the link field to none where it points at `key`; returns the keys of the rows changed.
  virtual std::vector<std::int64_t> clearLinks(const RecordSchema& schema, const std::string& field,
                                               std::int64_t key) = 0;
  // The answers change sets of these names got before (`changeSet` is not filled in).
  virtual std::map<std::string, ChangeSetOutcome> knownAnswers(const std::vector<std::string>& names) = 0;
  virtual void keepAnswer(const std::string& name, const ChangeSetOutcome& outcome) = 0;
  // Answers for the device's change sets before `first` that the device no longer asks for: a
  // copy of it that asks is told "unknown".
  virtual void forgetAnswersBefore(std::int64_t first) = 0;
  // A change set of before names: its answer by what the hub kept then; `why` unset: apply it.
  virtual ChangeSetOutcome legacyOutcome(const std::string& device, std::int64_t number, std::int64_t changeSet) = 0;
  // The end of the batch: the rows' checks, the device's last number.
  virtual void finish(std::int64_t lastChangeSet, const std::map<RecordType, std::vector<std::int64_t>>& touched) = 0;
};

// Applies the rows (whole change sets, oldest first) through the batch. Throws what the batch
// throws; then the hub rolls the batch back.
PushResult applyBatch(HubBatch& batch, const std::vector<const RecordSchema*>& schemas,
                      const std::vector<OutboxRow>& rows);

}  // namespace brellow
