#pragma once

// Sends outbox rows to the cloud database: one transaction per batch, whole saves (change sets)
// at a time, in the order the push lock lets batches through; that order, a number the cloud
// gives each batch, is the order of changes everywhere. A change set is taken by its name once:
// one sent again gets the answer it got the first time. Each is applied whole by the rules of
// change_rules.h, or refused whole.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_store.h"
#include "platform/pg.h"
#include "sync/change_rules.h"

namespace brellow {

// The channel a push notifies at its commit.
inline constexpr const char* kCloudChannel = "brellow_changes";
// The advisory lock every push holds, so that pushes apply one after another: no deadlocks
// between devices, and the commit number taken under it orders them.
inline constexpr const char* kPushLock = "4221516902";

enum class PushAnswer {
  applied,
  refused,  // nothing of it applied: the device takes the cloud's version of its records
  partial,  // applied, but the device takes the cloud's version of `reread`
  unknown,  // the cloud cannot say whether it applied (sent before it kept names): as for refused,
            // without making its deletions again
};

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

// `schemas` is indexed by record type. Every change set must have a name (see
// Container::nameUnnamedChangeSets). Throws PgError; then nothing of the batch was applied.
PushResult pushChanges(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
                       const std::vector<OutboxRow>& rows);

// The highest change set number the cloud took from the device; 0 when it never sent one.
std::int64_t lastChangeSetSent(PgConnection& pg, const std::string& device);

// The name of a change set written before change sets had names: its device and number.
std::string legacyChangeSetPrefix(const std::string& device);

}  // namespace brellow
