#pragma once
// Tolerant one-pass reader of the update documents (libxml2's HTML SAX parser: never a tree,
// never external entities or the network). It reports start tags with their attributes and the
// text runs between tags. A text run is everything between one tag event (start or end tag) and
// the next, joined from the parser's chunks and converted to UTF-8. A leading ?xml declaration's
// encoding selects the source encoding; without one the source is UTF-8 when it is valid UTF-8
// throughout, else Latin-1.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace autoupdate {

class MarkupAttributes {
public:
    void add(const QString& name, const QString& value) { items_.append({name, value}); }
    // Value of the first attribute of that name (letter case ignored); empty when missing.
    QString value(const QString& name) const;

private:
    QList<std::pair<QString, QString>> items_;
};

// Each handler answers true to go on, false to stop the reading.
using StartTagHandler =
    std::function<bool(const QString& name, const MarkupAttributes& attributes)>;
using TextHandler = std::function<bool(const QString& text)>;

void readMarkup(const QByteArray& document, const StartTagHandler& onStartTag,
                const TextHandler& onText = {});

// The encoding named by a leading <?xml ... encoding="..."?> declaration, in the name the
// converter knows ("UTF-8", "WINDOWS-1252", "ISO-8859-1", "ISO-8859-15", or as written);
// empty without a declaration.
QByteArray declaredEncoding(const QByteArray& document);

// The encoding the document is read in: the declared one, else "UTF-8" for a document that is
// valid UTF-8 (plain ASCII included), else "ISO-8859-1".
QByteArray sourceEncoding(const QByteArray& document);

}  // namespace autoupdate
