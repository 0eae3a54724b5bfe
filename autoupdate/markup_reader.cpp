/*
 * Reads a tag document with libxml2's forgiving HTML parser and reports start tags and text runs
 * to two handlers. The encoding is settled before parsing, from the XML declaration or else from
 * the bytes themselves. The SAX callbacks share one Reading, which collects text until the next
 * tag and records whether a handler has asked to stop. No document tree is built.
 */
#include "autoupdate/markup_reader.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>

#include <QRegularExpression>
#include <QStringDecoder>
#include <climits>
#include <cstring>
#include <memory>

namespace autoupdate {

// The first attribute of that name wins, and a missing one gives an empty string.
QString MarkupAttributes::value(const QString& name) const {
    for (const auto& [n, v] : items_)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// Looks past a UTF-8 byte order mark and leading blanks. The result is empty when there is no
// complete XML declaration or it names no encoding.
QByteArray declaredEncoding(const QByteArray& document) {
    qsizetype start = 0;
    if (document.startsWith("\xEF\xBB\xBF")) start = 3;
    while (start < document.size() && QByteArrayView(" \t\r\n").contains(document.at(start)))
        ++start;
    if (document.mid(start, 5).compare("<?xml", Qt::CaseInsensitive) != 0) return {};
    const qsizetype end = document.indexOf("?>", start);
    if (end < 0) return {};
    static const QRegularExpression re(
        QStringLiteral(R"re(encoding\s*=\s*(?:"([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(document.mid(start, end - start)));
    if (!m.hasMatch()) return {};
    // Only one of the two groups can match, for double or single quotes, and the other is empty,
    // so joining them gives the name.
    const QByteArray name = QString(m.captured(1) + m.captured(2)).trimmed().toUpper().toLatin1();
    // Spellings are brought to one form because readMarkup() compares with "UTF-8" exactly.
    // Unlisted names go on in upper case.
    if (name == "UTF-8" || name == "UTF8") return "UTF-8";
    if (name == "CP1252" || name == "WINDOWS-1252") return "WINDOWS-1252";
    if (name == "ISO-8859-1" || name == "LATIN1" || name == "ISO_8859-1") return "ISO-8859-1";
    if (name == "ISO-8859-15" || name == "LATIN9" || name == "ISO_8859-15") return "ISO-8859-15";
    return name;
}

QByteArray sourceEncoding(const QByteArray& document) {
    const QByteArray declared = declaredEncoding(document);
    if (!declared.isEmpty()) return declared;
    // Stateless makes a multi-byte character cut off at the end count as an error too. A lone byte
    // E9 thus leads to ISO-8859-1, while plain ASCII passes as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(document);  // the decoder runs on conversion
    return utf8.hasError() ? QByteArray("ISO-8859-1") : QByteArray("UTF-8");
}

namespace {

struct Reading {
    const StartTagHandler* onStartTag = nullptr;
    const TextHandler* onText = nullptr;
    htmlParserCtxtPtr ctxt = nullptr;
    // libxml2 may deliver one run in several pieces, so the bytes are joined first and decoded
    // once.
    QByteArray pending;  // UTF-8 chunks of the current text run
    bool stopped = false;

    void stop() {
        // The flag is kept besides stopping the parser, so that a callback still arriving
        // afterwards reaches no handler.
        stopped = true;
        xmlStopParser(ctxt);
    }
    // A tag event ends the text run that came before it.
    void flushText() {
        if (pending.isEmpty()) return;
        const QString text = QString::fromUtf8(pending);
        pending.clear();
        // The text handler may be empty, in which case text is collected and dropped.
        if (*onText && !(*onText)(text)) stop();
    }
};

QString str(const xmlChar* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

void startElement(void* user, const xmlChar* name, const xmlChar** atts) {
    auto* r = static_cast<Reading*>(user);
    if (r->stopped) return;
    r->flushText();
    // The text handler may have stopped the reading during the flush, and then this tag must not
    // be reported.
    if (r->stopped) return;
    MarkupAttributes attributes;
    // The array alternates names and values and ends with a null name. An attribute without a
    // value has a null there, which str() turns into empty text.
    for (const xmlChar** a = atts; a && a[0]; a += 2) attributes.add(str(a[0]), str(a[1]));
    if (!(*r->onStartTag)(str(name), attributes)) r->stop();
}

void endElement(void* user, const xmlChar*) {
    auto* r = static_cast<Reading*>(user);
    if (!r->stopped) r->flushText();
}

void characters(void* user, const xmlChar* chars, int len) {
    auto* r = static_cast<Reading*>(user);
    if (!r->stopped && len > 0) r->pending.append(reinterpret_cast<const char*>(chars), len);
}

void endDocument(void* user) {
    auto* r = static_cast<Reading*>(user);
    // Delivers text that follows the last tag, which no tag event would flush.
    if (!r->stopped) r->flushText();
}

// Swallows parser messages, so faulty markup prints nothing.
void quiet(void*, const char*, ...) {}

struct CtxtFree {
    void operator()(htmlParserCtxtPtr c) const { htmlFreeParserCtxt(c); }
};

}  // namespace

void readMarkup(const QByteArray& document, const StartTagHandler& onStartTag,
                const TextHandler& onText) {
    // The parser takes the length as an int. An empty or larger document returns without any
    // handler call, just like one without tags or text.
    if (document.isEmpty() || document.size() > INT_MAX) return;
    xmlInitParser();
    std::unique_ptr<htmlParserCtxt, CtxtFree> ctxt(
        htmlCreateMemoryParserCtxt(document.constData(), int(document.size())));
    if (!ctxt) return;

    Reading reading;
    reading.onStartTag = &onStartTag;
    reading.onText = &onText;
    reading.ctxt = ctxt.get();

    xmlSAXHandler sax;
    // Callbacks left at null are skipped by the parser, which is also why no tree nodes are
    // created.
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = startElement;
    sax.endElement = endElement;
    sax.characters = characters;
    sax.ignorableWhitespace = characters;
    sax.cdataBlock = characters;
    sax.endDocument = endDocument;
    sax.warning = quiet;
    sax.error = quiet;
    sax.fatalError = quiet;
    *ctxt->sax = sax;
    // This pointer arrives as the first argument of each callback, so reading has to live until
    // the parse is over.
    ctxt->userData = &reading;
    // NOIMPLIED keeps the parser from adding html and body tags that the document does not
    // contain, and NONET forbids network access.
    htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED |
                                       HTML_PARSE_NODEFDTD);

    // A declared encoding is converted to UTF-8 while reading. Without one the HTML parser would
    // read every byte above 0x7F as Latin-1, so the document is told apart here: UTF-8 when it is
    // valid UTF-8 throughout, Latin-1 otherwise.
    const QByteArray encoding = sourceEncoding(document);
    if (encoding == "UTF-8") {
        xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF8);
    } else if (xmlCharEncodingHandlerPtr handler =
                   xmlFindCharEncodingHandler(encoding.constData())) {
        xmlSwitchToEncoding(ctxt.get(), handler);
    }
    // Runs all callbacks before returning. If no converter was found for the declared name, the
    // parser starts without an encoding set here.
    htmlParseDocument(ctxt.get());
}

}  // namespace autoupdate
