#pragma once
// Exact bytes of every request the service client sends: the one-line JSON bodies of GQ2.ashx
// and the multipart layout of up4.ashx. GUI-free; the worker only adds transport.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace service {

// JSON string content: quote, backslash and control characters escaped; every other byte as is.
QByteArray jsonEscape(const QByteArray& value);

// {"name":"value",...} on one line, members in the given order, every value a JSON string.
QByteArray jsonObject(const QList<QPair<QByteArray, QByteArray>>& members);

QByteArray loginBody(const QByteArray& user, const QByteArray& password);
// t2 is the machine description with its disk suffix already appended.
QByteArray registerBody(const QByteArray& deviceId, const QByteArray& t2,
                        const QByteArray& computerName, const QByteArray& clientTag,
                        const QByteArray& user, const QByteArray& password);
QByteArray session1Body(const QByteArray& deviceId);
// proof = Sha256Hex(machine description + disk suffix + session value).
QByteArray session2Body(const QByteArray& proof);
// A non-empty commandBody goes out unchanged; otherwise {"c":command}.
QByteArray commandRequestBody(const QByteArray& command, const QByteArray& commandBody);

inline const QByteArray jsonContentType = QByteArrayLiteral("application/json");

// SHA-256 of the bytes as 64 upper-case hexadecimal digits.
QByteArray Sha256Hex(const QByteArray& text);

// Upload boundary: the number as 12 upper-case hexadecimal digits + "_velmora_boundary".
QByteArray uploadBoundary(quint32 random);
// A boundary from a fresh random number in 0..2147483646.
QByteArray randomUploadBoundary();
// A fresh GUID, upper case, with braces.
QByteArray newUploadGuid();
// "multipart/form-data, boundary=" + B (a comma after the media type, as the service expects).
QByteArray uploadContentType(const QByteArray& boundary);
// The text after the last '/' of the path.
QByteArray uploadNamePart(const QByteArray& path);

// The file name as the filename parameter of the part header carries it: CR, LF and the double
// quote percent-encoded (%0D, %0A, %22) as browsers send them, every other byte unchanged, so a
// name can neither end the header nor the quoted text.
QByteArray headerFileName(const QByteArray& fileName);

// The bytes around the file content of one upload body; the body is head + file + tail.
struct UploadEnvelope {
    QByteArray head;
    QByteArray tail;
    qint64 bodyLength(qint64 fileSize) const { return head.size() + fileSize + tail.size(); }
};
// fileName is the full path as held (escaped in the part header by headerFileName); parts w =
// "N", t = the name part as it is (a part's content, not a header), f = folderId when set.
UploadEnvelope uploadEnvelope(const QByteArray& boundary, const QByteArray& guid,
                              const QByteArray& fileName, const QByteArray& folderId);

// The answer body as lines (split at CR, LF or CR LF) joined again with CR LF after each line.
QByteArray answerLines(const QByteArray& body);

}  // namespace service
