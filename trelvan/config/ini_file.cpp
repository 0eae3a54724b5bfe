/*
 * Parses INI text into a list of lines, each tagged with its section and key, and answers reads
 * and changes from that list. Loading replaces the list, lookups scan it from the top, a change
 * rebuilds the one line it touches, and saving writes the lines back in list order. Section and
 * key names match without regard to case.
 */
#include "trelvan/config/ini_file.h"

#include <QFile>

#include "platform/atomic_file.h"

namespace trelvan {

namespace {
QString sectionName(const QString& trimmed) {
    return trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
}
}  // namespace

void IniFile::parse(const QByteArray& utf8) {
    lines_.clear();
    QByteArray data = utf8;
    // Editors that add a byte-order mark on every save can leave several in a row.
    while (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    QString text = QString::fromUtf8(data);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList raw = text.split(u'\n');
    // A closing line break leaves an empty last piece; without this, each load and save would add
    // a blank line.
    if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
    QString section;
    for (const QString& l : raw) {
        Line line;
        line.text = l;
        const QString t = l.trimmed();
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            section = sectionName(t);
            line.isHeader = true;
        } else if (!t.isEmpty() && !t.startsWith(u';') && !t.startsWith(u'#')) {
            const int eq = l.indexOf(u'=');
            // A line without '=' or starting with it gets no key: its text is kept, but find()
            // never returns it.
            if (eq > 0) line.key = l.left(eq).trimmed();
        }
        // Lines above the first header belong to the section with the empty name.
        line.section = section;
        lines_.append(line);
    }
}

bool IniFile::load(const QString& path) {
    QFile f(path);
    if (!f.exists()) {
        lines_.clear();
        return true;
    }
    // This returns before parse(), so the lines held from earlier stay in place.
    if (!f.open(QIODevice::ReadOnly)) return false;
    parse(f.readAll());
    return true;
}

QByteArray IniFile::toUtf8() const {
    QByteArray out;
    for (const Line& l : lines_) {
        out += l.text.toUtf8();
        out += "\r\n";
    }
    return out;
}

bool IniFile::save(const QString& path, QString* error) const {
    const platform::AtomicWrite written = platform::writeFileAtomically(
        path, toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // owner-only
    if (!written.ok && error) *error = written.error;
    return written.ok;
}

// The first match wins, so with a duplicate key both value() and setValue() work on the upper
// line.
int IniFile::find(const QString& section, const QString& key) const {
    const QString s = section.toLower();
    for (int i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (!l.isHeader && l.section == s && !l.key.isEmpty() &&
            l.key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return find(section, key) >= 0;
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    const int i = find(section, key);
    if (i < 0) return fallback;
    const QString& t = lines_[i].text;
    // Only the first '=' separates, and spaces are kept: "a = b=c" gives " b=c".
    return t.mid(t.indexOf(u'=') + 1);
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    // A value never spans lines: a line break would turn the rest into another key.
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    const int i = find(section, key);
    if (i >= 0) {
        // The line is rebuilt from the trimmed key, so " Host = x" set to "y" becomes "Host=y".
        lines_[i].text = lines_[i].key + u'=' + v;
        return;
    }
    const QString s = section.toLower();
    int last = -1;  // last line of the section
    for (int j = 0; j < lines_.size(); ++j) {
        if (lines_[j].section == s) last = j;
    }
    Line line;
    line.section = s;
    line.key = key;
    line.text = key + u'=' + v;
    if (last < 0) {
        Line header;
        header.text = u'[' + section + u']';
        header.section = s;
        header.isHeader = true;
        lines_.append(header);
        lines_.append(line);
        return;
    }
    // Keep blank lines that close the section after the new key.
    while (last > 0 && lines_[last].text.trimmed().isEmpty() && !lines_[last].isHeader) --last;
    // With a header at 4, a key at 5 and blank lines at 6 and 7, last steps back from 7 to 5 and
    // the new line goes in at 6.
    lines_.insert(last + 1, line);
}

}  // namespace trelvan
