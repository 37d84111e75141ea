/*
 * Takes a device's batch through a hub's store one change set at a time. applyBatch groups the
 * rows into sets, has old answers forgotten, looks up the names already answered, and hands each
 * new set to applySet, which reads the cloud rows concerned, plans by the change rules and writes
 * the plan through the HubBatch. The answer to each new set is kept under its name, so a batch
 * sent twice gets its first answers again. The keys written gather in one map, which finish
 * receives last.
 */
#include "sync/hub_push.h"

#include <set>

namespace brellow {
namespace {

// Indexed by PushAnswer, so the order must follow the enum. The store hub saves these words in its
// file: after a change of word, older answers read as unknown.
constexpr const char* kAnswerWords[] = {"applied", "refused", "partial", "unknown"};

bool isLegacyName(const std::string& name) { return name.find('#') != std::string::npos; }

// Applies one change set as planned; returns the plan (refused: nothing written).
ChangeSetPlan applySet(HubBatch& batch, const std::vector<const RecordSchema*>& schemas,
                       const std::vector<const OutboxRow*>& set,
                       std::map<RecordType, std::set<std::int64_t>>& touched) {
  auto schema = [&](RecordType t) -> const RecordSchema& { return *schemas[static_cast<int>(t)]; };
  std::map<RecordType, std::vector<std::int64_t>> keys;
  for (const auto& [type, key] : recordsToRead(schemas, set)) keys[type].push_back(key);
  std::map<RecordRef, CloudRow> cloud;
  for (const auto& [type, list] : keys)
    for (auto& row : batch.rowsByKey(schema(type), list)) cloud.emplace(RecordRef{type, row.key}, row);
  // The rows were read just now, not once for the batch, so the plan sees what earlier sets of the
  // same batch wrote.
  ChangeSetPlan plan = planChangeSet(schemas, set, cloud);
  if (plan.refused) return plan;
  for (std::size_t i = 0; i < plan.writes.size();) {
    const PlannedWrite& w = plan.writes[i];
    touched[w.type].insert(w.key);
    if (w.op == ChangeOp::insert) {
      std::vector<const PlannedWrite*> run;
      // Neighbouring inserts of one type go as one call without changing the plan's order: entry,
      // entry, category makes two calls. The loop moves i past the run, hence the continue.
      while (i < plan.writes.size() && plan.writes[i].op == ChangeOp::insert && plan.writes[i].type == w.type) {
        touched[w.type].insert(plan.writes[i].key);
        run.push_back(&plan.writes[i++]);
      }
      batch.insert(schema(w.type), run);
      continue;
    }
    if (w.op == ChangeOp::update) batch.update(schema(w.type), w);
    if (w.op == ChangeOp::remove) {
      batch.markDeleted(schema(w.type), w.key);
      // The cloud keeps the store's rule: references to a deleted record are cleared.
      for (const auto* other : schemas)
        for (const auto& f : other->fields)
          if (f.kind == FieldKind::link && f.target == w.type)
            for (std::int64_t k : batch.clearLinks(*other, f.name, w.key)) touched[other->type].insert(k);
    }
    ++i;
  }
  return plan;
}

}  // namespace

const char* answerWord(PushAnswer answer) { return kAnswerWords[static_cast<int>(answer)]; }

PushAnswer answerOf(const std::string& word) {
  for (int i = 0; i < 4; ++i)
    if (word == kAnswerWords[i]) return static_cast<PushAnswer>(i);
  return PushAnswer::unknown;  // "forgotten", or a word of a later version
}

std::string legacyChangeSetPrefix(const std::string& device) { return device + "#"; }

PushResult applyBatch(HubBatch& batch, const std::vector<const RecordSchema*>& schemas,
                      const std::vector<OutboxRow>& rows) {
  PushResult result;
  if (rows.empty()) return result;
  std::vector<std::vector<const OutboxRow*>> sets;
  for (const auto& row : rows) {
    // A new set starts where the number changes, so the rows of a set must lie together: 4, 4, 5
    // gives two sets.
    if (sets.empty() || sets.back().front()->changeSet != row.changeSet) sets.emplace_back();
    sets.back().push_back(&row);
  }
  // The device sends its outbox oldest first: what it was told about the change sets before
  // this batch it keeps.
  batch.forgetAnswersBefore(sets.front().front()->changeSet);
  std::vector<std::string> names;
  for (const auto& set : sets) names.push_back(set.front()->changeSetId);
  std::map<std::string, ChangeSetOutcome> known = batch.knownAnswers(names);
  std::map<RecordType, std::set<std::int64_t>> touched;
  for (const auto& set : sets) {
    const std::string& name = set.front()->changeSetId;
    if (name.empty()) throw StoreError("a change set without a name cannot be sent");
    ChangeSetOutcome outcome{set.front()->changeSet, PushAnswer::applied, {}, std::nullopt};
    if (auto it = known.find(name); it != known.end()) {
      outcome.answer = it->second.answer;
      outcome.reread = it->second.reread;
    } else {
      if (isLegacyName(name)) {
        // Split at the last '#', since the device part may hold one itself: a#b#7 is device a#b,
        // number 7.
        const auto hash = name.rfind('#');
        outcome = batch.legacyOutcome(name.substr(0, hash), std::stoll(name.substr(hash + 1)), outcome.changeSet);
      }
      if (!outcome.why) {
        ChangeSetPlan plan = applySet(batch, schemas, set, touched);
        outcome.why = plan.refused;
        outcome.answer = plan.refused          ? PushAnswer::refused
                         : plan.reread.empty() ? PushAnswer::applied
                                               : PushAnswer::partial;
        outcome.reread = plan.reread;
      }
      batch.keepAnswer(name, outcome);
      // A second set of the same name later in the batch gets this answer instead of being applied
      // again.
      known[name] = outcome;
    }
    if (outcome.answer == PushAnswer::applied) result.pushed += set.size();
    if (outcome.answer == PushAnswer::partial) {
      const std::set<RecordRef> again(outcome.reread.begin(), outcome.reread.end());
      // Of three rows, two of them for a record to be reread, one counts as pushed.
      for (const OutboxRow* row : set)
        if (!again.contains({row->type, row->key})) ++result.pushed;
    }
    result.sets.push_back(std::move(outcome));
  }
  std::map<RecordType, std::vector<std::int64_t>> written;
  for (const auto& [type, keys] : touched) written[type] = {keys.begin(), keys.end()};
  batch.finish(sets.back().front()->changeSet, written);
  return result;
}

}  // namespace brellow
