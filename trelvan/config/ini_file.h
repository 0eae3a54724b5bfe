#pragma once
// A small INI editor: it keeps the file's lines as they stand (other sections, unknown keys,
// comments, order) and changes only the values it is told to. Keys new to a section are appended
// to it in the order they are set. Saving goes through a temporary file in the same folder that
// is renamed over the old one once every byte is written, so a crash or a full disk never leaves
// a truncated file.

#include <QList>
#include <QString>

namespace trelvan {

class IniFile {
public:
    // Reads path; a missing file gives an empty document (true). False when it exists but cannot
    // be read.
    bool load(const QString& path);
    // Replaces path; on failure (error: why) the old file stays as it was.
    bool save(const QString& path, QString* error = nullptr) const;

    bool contains(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    void setValue(const QString& section, const QString& key, const QString& value);

    QByteArray toUtf8() const;
    void parse(const QByteArray& utf8);

private:
    struct Line {
        QString text;     // the line as read, or as rebuilt after a change
        QString section;  // section the line belongs to (lower case)
        QString key;      // key of a "key=value" line (as written), empty otherwise
        bool isHeader = false;
    };
    int find(const QString& section, const QString& key) const;
    QList<Line> lines_;
};

}  // namespace trelvan
