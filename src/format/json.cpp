#include "format/json.h"

#include "format/decimal.h"

namespace format {
namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

void Escaped(std::string& out, unsigned char b) {
    out += "\\u00";
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t SequenceLength(std::string_view text) {
    const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0x80) {
            const std::size_t length = SequenceLength(utf8.substr(i));
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out += utf8.substr(i, length);
                i += length;
            }
            continue;
        }
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 0x20 || b == 0x7F) {
            Escaped(out, b);
        } else {
            out += static_cast<char>(b);
        }
        ++i;
    }
    return out + "\"";
}

std::string JsonBytes(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7F) {
            Escaped(out, b);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    Separate();
    text_ += JsonString(name);
    text_ += ':';
    return *this;
}

JsonWriter& JsonWriter::Decimal(double value) { return Raw(ShortestDecimal(value)); }

JsonWriter& JsonWriter::Raw(std::string_view json) {
    Separate();
    text_ += json;
    return *this;
}

JsonWriter& JsonWriter::Members(std::string_view members) { return members.empty() ? *this : Raw(members); }

void JsonWriter::Separate() {
    if (!text_.empty() && text_.back() != '{' && text_.back() != '[' && text_.back() != ':') text_ += ',';
}

JsonWriter& JsonWriter::Open(char bracket) {
    Separate();
    text_ += bracket;
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
    text_ += bracket;
    return *this;
}

}  // namespace format
