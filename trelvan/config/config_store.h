#pragma once
// The property store of the main window ("iniProps"): section "config" of "trelvan.dat".
// Every stored key has a default; a key missing from the file keeps it. Booleans are written
// "-1"/"0". A save writes the three window keys first, then the stored keys in their fixed order;
// keys the store does not know, and other sections, stay as they are in the file.

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "trelvan/config/ini_file.h"

namespace trelvan {

// The keys of section "config". Each has its text in the file (fileKey) and a default; the
// table in config_store.cpp holds both, in the order of this enum, which is the order a save
// writes them. WebUrl, the one key outside that table, stays last.
enum class ConfigKey {
    KeptQ,           // q: no meaning, written back unchanged
    LinkDevice,      // p: link this computer as a device (pr_savepass), boolean
    LongFiller,      // g: 99 random hexadecimal digits, new at every save
    KeptN,           // n: no meaning, written back unchanged
    Email,           // m: account e-mail
    BalloonPending,  // f: the tray balloon is still to be shown, boolean
    AppUrl,          // u: base address of the application host (used when it begins "http")
    Aes,             // c: the hidden chkAES option, boolean
    AesPassword,     // ch: the hidden txtAESpassword field
    CheckUpdates,    // v: check for updates at start (chkNewversion), boolean
    Minimized,       // mn: the window was minimised at the last save, boolean
    ShortFiller,     // x: 20 random hexadecimal digits, new at every save
    DeviceId,        // t: the identifier this computer is linked under, "0" when it is not
    TargetFolder,    // lf: id of the folder that receives uploads
    ProxyUser,       // prxusr: proxy user name
    ProxyPassword,   // prxpss: proxy password, through EncryptText
    ChosenFolder,    // fsel: id of the folder chosen in the folder menu
    WebUrl,          // wu: base address of the web host; read when present, never added by a save
};

class ConfigStore {
public:
    ConfigStore();

    // The key's text in the file ("m" for Email).
    static QString fileKey(ConfigKey key);
    // The file keys a save writes, in their order: q, p, g, n, m, f, u, c, ch, v, mn, x, t, ...
    static const QStringList& storedKeys();
    static QString defaultValue(ConfigKey key);
    static QString defaultValue(const QString& fileKey);

    // Tolerant boolean reading: any integer (0 false, others true) or true/false in any case.
    static std::optional<bool> readBool(const QString& text);
    static QString boolText(bool value) {
        return value ? QStringLiteral("-1") : QStringLiteral("0");
    }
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

    QString value(ConfigKey key) const { return value(fileKey(key)); }
    void setValue(ConfigKey key, const QString& value) { setValue(fileKey(key), value); }
    // The same by the key's text in the file.
    QString value(const QString& fileKey) const;
    void setValue(const QString& fileKey, const QString& value);
    bool contains(const QString& fileKey) const { return values_.contains(fileKey); }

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
