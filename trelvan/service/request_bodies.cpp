/*
 * Turns field values into request bytes and an answer body into lines; nothing is sent from here.
 * The JSON bodies built here go through jsonObject, which passes each value through jsonEscape.
 * For an upload, the same boundary has to reach both uploadContentType and uploadEnvelope, since
 * the receiver splits the body at the boundary named in the header.
 */
#include "trelvan/service/request_bodies.h"

#include <openssl/evp.h>

#include <QRandomGenerator>
#include <QUuid>

namespace service {

QByteArray jsonEscape(const QByteArray& value) {
    QByteArray out;
    out.reserve(value.size() + 8);
    for (char ch : value) {
        // Plain char may be signed: byte 0xC3 of a UTF-8 letter would then be -61, pass the c <
        // 0x20 test and be escaped. As unsigned it is 195 and goes out unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[7];
                    qsnprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

QByteArray jsonObject(const QList<QPair<QByteArray, QByteArray>>& members) {
    QByteArray out("{");
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        // Only the value is escaped, so a name must be text that needs no escaping, as the
        // literals passed in this file are.
        out += '"' + members[i].first + "\":\"" + jsonEscape(members[i].second) + '"';
    }
    out += '}';
    return out;
}

QByteArray loginBody(const QByteArray& user, const QByteArray& password) {
    return jsonObject({{"c", "O"}, {"z1", user}, {"z2", password}});
}

QByteArray registerBody(const QByteArray& deviceId, const QByteArray& t2,
                        const QByteArray& computerName, const QByteArray& clientTag,
                        const QByteArray& user, const QByteArray& password) {
    return jsonObject({{"c", "O26"},
                       {"t1", deviceId},
                       {"t2", t2},
                       {"ap", "Trelvan"},
                       {"dd", computerName},
                       {"d1", clientTag},
                       {"z1", user},
                       {"z2", password}});
}

QByteArray session1Body(const QByteArray& deviceId) {
    return jsonObject({{"c", "O28"}, {"t1", deviceId}});
}

QByteArray session2Body(const QByteArray& proof) {
    return jsonObject({{"c", "O27"}, {"ft", proof}});
}

QByteArray commandRequestBody(const QByteArray& command, const QByteArray& commandBody) {
    if (!commandBody.isEmpty()) return commandBody;
    return jsonObject({{"c", command}});
}

QByteArray Sha256Hex(const QByteArray& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.constData(), static_cast<size_t>(text.size()), digest, &length, EVP_sha256(),
               nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex()
        .toUpper();
}

QByteArray uploadBoundary(quint32 random) {
    // 32 bits give at most 8 digits, so zeros are always added: 255 becomes 0000000000FF.
    // Upper-casing comes before the suffix is joined on, which therefore stays lower case.
    return QByteArray::number(random, 16).toUpper().rightJustified(12, '0') + "_velmora_boundary";
}

QByteArray randomUploadBoundary() {
    return uploadBoundary(QRandomGenerator::global()->bounded(2147483647U));
}

QByteArray newUploadGuid() { return QUuid::createUuid().toByteArray(QUuid::WithBraces).toUpper(); }

QByteArray uploadContentType(const QByteArray& boundary) {
    return "multipart/form-data, boundary=" + boundary;
}

// Without a slash lastIndexOf gives -1 and mid(0) returns the whole name; a path that ends in a
// slash gives an empty one.
QByteArray uploadNamePart(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

namespace {
QByteArray textPart(const QByteArray& boundary, const QByteArray& name, const QByteArray& value) {
    // The leading CR LF ends the content before this part, and none follows the value: the next
    // part or the closing delimiter brings it. The tail can thus follow the file bytes directly.
    return "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\n\r\n" + value;
}
}  // namespace

QByteArray headerFileName(const QByteArray& fileName) {
    QByteArray out;
    out.reserve(fileName.size());
    for (char c : fileName) {
        switch (c) {
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            case '"':
                out += "%22";
                break;
            default:
                out += c;
        }
    }
    return out;
}

UploadEnvelope uploadEnvelope(const QByteArray& boundary, const QByteArray& guid,
                              const QByteArray& fileName, const QByteArray& folderId) {
    UploadEnvelope e;
    // This delimiter opens the body, so it has no CR LF before it, unlike those from textPart.
    e.head = "--" + boundary + "\r\n" + "content-disposition: form-data; name=\"NeatUpload_" +
             guid + "-inputFile\"; filename=\"" + headerFileName(fileName) + "\"\r\n" +
             "Content-Type: Application/octet-string\r\n\r\n";
    e.tail = textPart(boundary, "w", "N") + textPart(boundary, "t", uploadNamePart(fileName));
    if (!folderId.isEmpty()) e.tail += textPart(boundary, "f", folderId);
    e.tail += "\r\n--" + boundary + "--\r\n";
    return e;
}

QByteArray answerLines(const QByteArray& body) {
    QByteArray out;
    out.reserve(body.size() + 2);
    qsizetype start = 0;
    const qsizetype n = body.size();
    // Each pass takes one line, which may be empty, and a final break opens no further line. The
    // body "a\r\n\r\nb" has the lines a, empty and b and gives "a\r\n\r\nb\r\n"; an empty body
    // stays empty.
    while (start < n) {
        qsizetype end = start;
        while (end < n && body[end] != '\r' && body[end] != '\n') ++end;
        out += QByteArrayView(body).sliced(start, end - start);
        out += "\r\n";
        // Steps onto the LF of a CR LF pair so that the pair ends one line, not two.
        if (end < n && body[end] == '\r' && end + 1 < n && body[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return out;
}

}  // namespace service
