/*
 * Builds the two fixed answers a body can give: JSON null for no result, or a text quoted as a
 * JSON string.
 */
#include "app/command.h"

#include "json/json_writer.h"

namespace korvo::app {

JsonText null_json() { return JsonText{"null"}; }

JsonText string_json(std::string_view text) { return JsonText{json::json_string(text)}; }

}  // namespace korvo::app
