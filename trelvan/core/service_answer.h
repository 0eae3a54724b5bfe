#pragma once
// The answer object of the service and the command codes that the start commands hand out.
//
// Every answer is a JSON object with the member "e" ("0" = done) and, on refusal, "m". A body
// that does not begin with "{" counts as the object {"m": "parse error", "e": "1"}; so does a
// body that begins with "{" but is not a valid JSON object (broken, truncated or nested deeper
// than the JSON reader accepts), so a hostile answer never reaches the callers as anything else.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace trelvan {

// A member read "as a string": a string as it stands, a number or a boolean as its text
// (integers exactly, "true"/"false"), an object or array as compact JSON; missing or null: empty.
QString jsonText(const QJsonValue& value);

// A text from the service (an answer body, a refusal's reason) as a message box shows it: at most
// kShownTextChars characters in at most kShownTextLines lines, a cut marked with "…". A box
// that lays out megabytes of text holds the program for minutes.
inline constexpr qsizetype kShownTextChars = 400;
inline constexpr qsizetype kShownTextLines = 12;
QString shownServiceText(const QString& text);

class ServiceAnswer {
public:
    // An empty answer is the parse-error object.
    ServiceAnswer();
    static ServiceAnswer parse(const QByteArray& body);

    // The parse-error object stands for this answer.
    bool isParseError() const { return parseError_; }
    const QJsonObject& object() const { return object_; }

    // Member "as a string"; missing gives empty.
    QString text(QStringView member) const;
    // Element `index` of the array member `member`, "as a string"; missing gives empty.
    QString elementText(QStringView member, qsizetype index) const;
    QString e() const { return text(u"e"); }
    QString m() const { return text(u"m"); }

    // Status 200 and "e" exactly "0".
    bool succeeded(int httpStatus) const;

private:
    QJsonObject object_;
    bool parseError_ = true;
};

// Codes of the commands used after the start command; empty until a start answer arrives.
struct CommandCodes {
    QString folderListCode;
    QString connectCode;
    QString pingCode;
    QString webSessionCode;
};

inline constexpr QStringView kStartLoginCode = u"001a";   // after a plain login
inline constexpr QStringView kStartDeviceCode = u"001b";  // after a device session

// Codes of a 001a answer (VL[4], VL[3], VL[41], VL[53]) or a 001b answer (v[1], v[0], v[36],
// v[48]); a missing member or element leaves that code empty. Any other command: all empty.
CommandCodes extractCommandCodes(QStringView startCommand, const ServiceAnswer& answer);

enum class CommandKind { StartLogin, StartDevice, FolderList, Connect, WebSession, Ping, Unknown };

// Which command an answer belongs to: `command` is compared exactly (letter case counts) with
// "001a", "001b", folderListCode, connectCode, webSessionCode, pingCode in this order; the first
// equal one decides (so of two equal codes the earlier wins).
CommandKind classifyCommand(QStringView command, const CommandCodes& codes);

// Whether the address of a web-session answer may go to the desktop's opener: an https address
// with a host, or an http one when the service itself is reached over http (a test or
// development service). Anything else (file:, a desktop entry, another scheme) could start a
// local program, so it is never opened. Parsed as the opener parses it.
bool isWebSessionAddress(const QString& url, const QString& serviceBaseUrl);

}  // namespace trelvan
