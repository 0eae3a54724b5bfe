// Small helpers of the reference service: randomness, digests, JSON text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// `bytes` random bytes (libsodium) as uppercase hexadecimal.
std::string randomHex(std::size_t bytes);
// SHA-256 of `data` as 64 uppercase hexadecimal digits.
std::string sha256HexUpper(std::string_view data);
// Equality that takes the same time wherever the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// `s` as a quoted JSON string.
std::string jsonString(std::string_view s);

// A JSON object written member by member, in the order given.
class JsonObject {
public:
    JsonObject& str(std::string_view key, std::string_view value);
    JsonObject& raw(std::string_view key, std::string_view json);
    std::string text() const { return body_ + "}"; }

private:
    std::string body_ = "{";
};

// The answer of every refusal: {"e":E,"m":M}.
std::string refusal(std::string_view e, std::string_view m);

// Members of a JSON object read as texts (strings, numbers and booleans give their text; other
// members are left out). Empty when `body` is not a JSON object.
std::optional<std::map<std::string, std::string>> parseStringObject(std::string_view body);

std::string htmlEscape(std::string_view s);

// `s` holds only the digits 0-9 and is not empty.
bool isDecimal(std::string_view s);

}  // namespace devserver
