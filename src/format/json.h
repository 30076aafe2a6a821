// JSON as the program, the hosts and the entry points write it (state lines,
// verdicts, the page's exports): one writer, so that each escapes text and
// writes numbers alike. Knows nothing of the program or the hosts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace format {

// UTF-8 text as a JSON string, quotes included: '"' and '\' escaped, control
// characters (00h-1Fh, 7Fh) as \u00XX, and each byte that is not part of
// well-formed UTF-8 as \ufffd, so that any bytes make valid JSON.
std::string JsonString(std::string_view utf8);
// Bytes of no known encoding as a JSON string of ASCII, each byte read as the
// code point of its value: outside printable ASCII as \u00XX.
std::string JsonBytes(std::string_view bytes);

// Writes values one after another with the commas between them. Without an
// Object() first it writes members ("a":1,"b":2) for another writer's object.
class JsonWriter {
public:
    JsonWriter& Object() { return Open('{'); }
    JsonWriter& EndObject() { return Close('}'); }
    JsonWriter& Array() { return Open('['); }
    JsonWriter& EndArray() { return Close(']'); }
    JsonWriter& Key(std::string_view name);

    JsonWriter& Int(std::int64_t value) { return Raw(std::to_string(value)); }
    JsonWriter& Decimal(double value);
    JsonWriter& String(std::string_view utf8) { return Raw(JsonString(utf8)); }
    JsonWriter& Bytes(std::string_view bytes) { return Raw(JsonBytes(bytes)); }
    JsonWriter& Bool(bool value) { return Raw(value ? "true" : "false"); }
    JsonWriter& Null() { return Raw("null"); }
    // A value written already (another writer's text).
    JsonWriter& Raw(std::string_view json);
    // Members written by another writer; none when empty.
    JsonWriter& Members(std::string_view members);

    [[nodiscard]] const std::string& Text() const { return text_; }

private:
    void Separate();
    JsonWriter& Open(char bracket);
    JsonWriter& Close(char bracket);
    std::string text_;
};

}  // namespace format
