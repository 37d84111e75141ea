#pragma once

// The sync endpoint's messages as JSON, read and written alike by the server and its devices:
// outbox rows going up, cloud rows and answers coming down. Readers check every value against
// the record's field table, so that what a device sends is what the hub's rules expect.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/object_store.h"
#include "sync/cloud_hub.h"

namespace brellow {

// A message that is not what the protocol says; the text says which part and why.
class HubMessageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored value of the field's kind as it travels, and back: a number where a real is due is
// taken as that real; anything else of the wrong shape throws HubMessageError.
SqlValue fieldValue(const FieldDef& field, const nlohmann::json& value);

// Record types travel as their cloud names ("CD_Entry").
std::string recordTypeName(const RecordSchema& schema);
const RecordSchema& schemaNamed(const std::vector<const RecordSchema*>& schemas, const std::string& name);

// Outbox rows: [{"changeSetId", "changeSet", "type", "key", "change": {as the outbox keeps it}}].
nlohmann::json outboxRowsJson(const std::vector<const RecordSchema*>& schemas, const std::vector<OutboxRow>& rows);
// Whole change sets, each under one id and number, numbers rising; every field known to its record.
std::vector<OutboxRow> outboxRowsFrom(const std::vector<const RecordSchema*>& schemas, const nlohmann::json& rows);

// Cloud rows: [{"type", "key", "seq", "deleted", "intact", "fields": {by name}}].
nlohmann::json cloudRowsJson(const std::vector<const RecordSchema*>& schemas, const std::vector<CloudRow>& rows);
std::vector<CloudRow> cloudRowsFrom(const std::vector<const RecordSchema*>& schemas, const nlohmann::json& rows);

// Records: [["CD_Entry", key], ...].
nlohmann::json recordRefsJson(const std::vector<const RecordSchema*>& schemas, const std::vector<RecordRef>& refs);
std::vector<RecordRef> recordRefsFrom(const std::vector<const RecordSchema*>& schemas, const nlohmann::json& refs);

// A feed position as it travels: "seq:type:key".
std::string positionText(const FeedPosition& position);
std::optional<FeedPosition> parseFeedPosition(std::string_view text);

// {"pushed": N, "sets": [{"changeSet", "answer", "reread", "why"}]}.
nlohmann::json pushResultJson(const std::vector<const RecordSchema*>& schemas, const PushResult& result);
PushResult pushResultFrom(const std::vector<const RecordSchema*>& schemas, const nlohmann::json& answer);

}  // namespace brellow
