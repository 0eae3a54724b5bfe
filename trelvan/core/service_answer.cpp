/*
 * Turns a response body into a JSON object that callers can query without checking its shape, and
 * derives command codes from it. ServiceAnswer::parse() keeps the parse-error object unless the
 * whole body parses, and member reads go through jsonText(), where something missing becomes an
 * empty string. The codes that extractCommandCodes() picks by position from a start answer are
 * what classifyCommand() later compares commands with. Two separate helpers shorten text for
 * display and check a web address.
 */
#include "trelvan/core/service_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace trelvan {

namespace {

QString numberText(const QJsonValue& value) {
    // Integers that fit 64 bits are kept exactly by the JSON reader.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
    // Whole doubles go through an integer because 'g' may switch to an exponent. The bound 9.0e15
    // lies just below 2^53 (about 9.007e15), so the cast neither overflows nor loses digits.
    const double d = value.toDouble();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QJsonObject parseErrorObject() {
    return QJsonObject{{QStringLiteral("m"), QStringLiteral("parse error")},
                       {QStringLiteral("e"), QStringLiteral("1")}};
}

}  // namespace

QString shownServiceText(const QString& text) {
    // The limit applies to UTF-16 units, and the ellipsis comes on top: a cut text can be 401
    // units long.
    qsizetype end = std::min(text.size(), kShownTextChars);
    qsizetype lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == u'\n' && ++lines > kShownTextLines) {
            end = i;
            break;
        }
    }
    if (end == text.size()) return text;
    if (end > 0 && text[end - 1].isHighSurrogate()) --end;  // never half a character
    return text.left(end) + u'…';
}

QString jsonText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return numberText(value);
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return {};
}

ServiceAnswer::ServiceAnswer() : object_(parseErrorObject()) {}

ServiceAnswer ServiceAnswer::parse(const QByteArray& body) {
    ServiceAnswer answer;
    // Even leading white space before the brace makes the body a parse error, though the JSON
    // reader would accept it.
    if (!body.startsWith('{')) return answer;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return answer;
    answer.object_ = doc.object();
    answer.parseError_ = false;
    return answer;
}

QString ServiceAnswer::text(QStringView member) const { return jsonText(object_.value(member)); }

QString ServiceAnswer::elementText(QStringView member, qsizetype index) const {
    const QJsonValue array = object_.value(member);
    if (!array.isArray() || index < 0) return {};
    // An index past the end gives Undefined, which jsonText() turns into an empty string.
    return jsonText(array.toArray().at(index));
}

// Since e() reads through jsonText(), a numeric 0 counts like the string "0"; another 2xx status
// does not succeed.
bool ServiceAnswer::succeeded(int httpStatus) const { return httpStatus == 200 && e() == u"0"; }

CommandCodes extractCommandCodes(QStringView startCommand, const ServiceAnswer& answer) {
    CommandCodes codes;
    if (startCommand == kStartLoginCode) {
        codes.folderListCode = answer.elementText(u"VL", 4);
        codes.connectCode = answer.elementText(u"VL", 3);
        codes.pingCode = answer.elementText(u"VL", 41);
        codes.webSessionCode = answer.elementText(u"VL", 53);
    } else if (startCommand == kStartDeviceCode) {
        codes.folderListCode = answer.elementText(u"v", 1);
        codes.connectCode = answer.elementText(u"v", 0);
        codes.pingCode = answer.elementText(u"v", 36);
        codes.webSessionCode = answer.elementText(u"v", 48);
    }
    return codes;
}

CommandKind classifyCommand(QStringView command, const CommandCodes& codes) {
    if (command == kStartLoginCode) return CommandKind::StartLogin;
    if (command == kStartDeviceCode) return CommandKind::StartDevice;
    if (command == codes.folderListCode) return CommandKind::FolderList;
    if (command == codes.connectCode) return CommandKind::Connect;
    if (command == codes.webSessionCode) return CommandKind::WebSession;
    if (command == codes.pingCode) return CommandKind::Ping;
    return CommandKind::Unknown;
}

bool isWebSessionAddress(const QString& url, const QString& serviceBaseUrl) {
    const QUrl address(url, QUrl::TolerantMode);
    // The host check turns away addresses such as file paths, which parse as valid but name no
    // host.
    if (!address.isValid() || address.host().isEmpty()) return false;
    const QString scheme = address.scheme();  // QUrl gives it in lower case
    if (scheme == u"https") return true;
    return scheme == u"http" && QUrl(serviceBaseUrl, QUrl::TolerantMode).scheme() == u"http";
}

}  // namespace trelvan
