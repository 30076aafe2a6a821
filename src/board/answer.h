// The pieces every answer of the API is made of, shared by its handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "board/service.h"

namespace board {

constexpr std::size_t kMaxTitleLength = 100;

std::string Dump(const nlohmann::ordered_json& value);
Response Json(int status, const nlohmann::ordered_json& value);
Response Error(int status, const std::string& message);
Response NoContent();
std::string Header(const Request& request, const std::string& name);
// A whole number of 0 or more, written as nothing else; nothing when it is not one.
std::optional<std::int64_t> WholeNumber(const std::string& text);
// The token of `Authorization: Bearer TOKEN`; nothing without one.
std::optional<std::string> BearerToken(const Request& request);
// Nothing when the request carries the operator's token; else the answer that refuses it.
std::optional<Response> RefusedOperator(const Request& request, const std::optional<std::string>& operatorTokenHash);

}  // namespace board
