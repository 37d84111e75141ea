#pragma once

// Sends outbox rows to the cloud database: one transaction per batch, whole saves (change sets)
// at a time, in the order the push lock lets batches through; that order, a number the cloud
// gives each batch, is the order of changes everywhere. What each change set writes and how it
// is answered is hub_push.h's; this is the PostgreSQL side of it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_store.h"
#include "platform/pg.h"
#include "sync/hub_push.h"

namespace brellow {

// The channel a push notifies at its commit.
inline constexpr const char* kCloudChannel = "brellow_changes";
// The advisory lock every push holds, so that pushes apply one after another: no deadlocks
// between devices, and the commit number taken under it orders them.
inline constexpr const char* kPushLock = "4221516902";

// `schemas` is indexed by record type. Every change set must have a name (see
// Container::nameUnnamedChangeSets). Throws PgError; then nothing of the batch was applied.
PushResult pushChanges(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
                       const std::vector<OutboxRow>& rows);

// The highest change set number the cloud took from the device; 0 when it never sent one.
std::int64_t lastChangeSetSent(PgConnection& pg, const std::string& device);

}  // namespace brellow
