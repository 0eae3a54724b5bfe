#pragma once
// The property store of the main window ("iniProps"): section "config" of "trelvan.dat".
// Every stored key has a default; a key missing from the file keeps it. Booleans are written
// "-1"/"0". A save writes the three window keys first, then the stored keys in their fixed order;
// keys the store does not know, and other sections, stay as they are in the file.

#include "trelvan/config/ini_file.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace trelvan {

class ConfigStore {
public:
    ConfigStore();

    static const QStringList& storedKeys();  // q, p, g, n, m, f, u, c, ch, v, mn, x, t, lf, ...
    static QString defaultValue(const QString& key);

    // Tolerant boolean reading: any integer (0 false, others true) or true/false in any case.
    static std::optional<bool> readBool(const QString& text);
    static QString boolText(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }
    // `digits` upper-case hexadecimal digits (zero-padded) of a random number 0..2147483646.
    static QString hexFiller(int digits);

    void setFileName(const QString& path) { fileName_ = path; }
    QString fileName() const { return fileName_; }
    void setActive(bool active) { active_ = active; }
    bool active() const { return active_; }
    bool loaded() const { return loaded_; }

    // Reads the file (a missing file leaves every default). Only an active store loads.
    void load();
    // Writes the file; does nothing while inactive or not yet loaded. False when writing failed
    // (error: why; the file then stays as it was) or nothing was written.
    bool save(QString* error = nullptr);

    QString value(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    bool contains(const QString& key) const { return values_.contains(key); }

    // The main window's session properties: TrvW_Left, TrvW_Top, TrvW_WindowState.
    struct Placement {
        std::optional<int> left, top;
        QString state;  // "wsNormal", "wsMinimized", "wsMaximized" or empty
    };
    Placement placement() const { return placement_; }
    void setPlacement(const Placement& p) { placement_ = p; }

private:
    QString fileName_;
    bool active_ = false;
    bool loaded_ = false;
    QHash<QString, QString> values_;
    Placement placement_;
    IniFile doc_;
};

}  // namespace trelvan
