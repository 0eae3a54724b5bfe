/*
 * Helpers for random identifiers, digests, JSON and markup text. Raw bytes become text through
 * toHex, and JSON keys and string values go through jsonString, so the escaping rules sit in one
 * place. JsonObject collects its members in body_ and returns itself, which lets refusal chain the
 * calls.
 */
#include "devserver/util.h"

#include <openssl/sha.h>
#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace devserver {

namespace {
std::string toHex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits come first: 0x2F gives 2 and then F.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}
}  // namespace

// The result is twice as long as the count asked for; the 24 bytes of a session id become 48
// characters.
std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string sha256HexUpper(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return toHex(digest, sizeof digest);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // Compare digests so that neither the length nor the first difference shows in the time taken.
    unsigned char da[SHA256_DIGEST_LENGTH];
    unsigned char db[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da);
    SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db);
    return sodium_memcmp(da, db, sizeof da) == 0 && a.size() == b.size();
}

std::string jsonString(std::string_view s) {
    // Qt's writer escapes what JSON needs; the one-element array around the string is cut off.
    const QByteArray array =
        QJsonDocument(QJsonArray{QString::fromUtf8(s.data(), qsizetype(s.size()))})
            .toJson(QJsonDocument::Compact);
    // For the text ab the array is ["ab"], 6 bytes; taking 4 from position 1 leaves the quoted
    // string without its brackets.
    return array.sliced(1, array.size() - 2).toStdString();
}

JsonObject& JsonObject::str(std::string_view key, std::string_view value) {
    return raw(key, jsonString(value));
}

// A body longer than one character already holds a member, so a comma goes first. The value is
// appended unchanged and must be valid JSON already.
JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
    if (body_.size() > 1) body_ += ',';
    body_ += jsonString(key);
    body_ += ':';
    body_ += json;
    return *this;
}

std::string refusal(std::string_view e, std::string_view m) {
    return JsonObject().str("e", e).str("m", m).text();
}

// Text that is not valid JSON, or not an object, gives an empty optional. Null, arrays and nested
// objects are skipped, so callers see those keys as absent; numbers and booleans become text, such
// as 42 or true.
std::optional<std::map<std::string, std::string>> parseStringObject(std::string_view body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    std::map<std::string, std::string> out;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        std::string text;
        if (value.isString())
            text = value.toString().toStdString();
        else if (value.isDouble())
            text = QString::number(value.toDouble(), 'g', 17).toStdString();
        else if (value.isBool())
            text = value.toBool() ? "true" : "false";
        else
            continue;
        out[it.key().toStdString()] = std::move(text);
    }
    return out;
}

// Both quote characters are covered as well, so the result also fits inside a quoted attribute.
std::string htmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

bool isDecimal(std::string_view s) {
    // At most 18 digits pass, and the largest such number, 999999999999999999, fits a signed
    // 64-bit integer. Signs and spaces are refused, leading zeros are not.
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace devserver
