#include "trelvan/config/config_store.h"

#include <QRandomGenerator>
#include <iterator>

namespace trelvan {

namespace {
const QString kSection = QStringLiteral("config");
const QString kLeft = QStringLiteral("TrvW_Left");
const QString kTop = QStringLiteral("TrvW_Top");
const QString kState = QStringLiteral("TrvW_WindowState");

struct KeyDefault {
    ConfigKey id;
    const char16_t* key;
    const char16_t* value;
};
// Every key with its text in the file and its default, in the order a save writes them.
constexpr KeyDefault kDefaults[] = {
    {ConfigKey::KeptQ, u"q", u"b"},          {ConfigKey::LinkDevice, u"p", u"-1"},
    {ConfigKey::LongFiller, u"g", u"g"},     {ConfigKey::KeptN, u"n", u""},
    {ConfigKey::Email, u"m", u""},           {ConfigKey::BalloonPending, u"f", u"-1"},
    {ConfigKey::AppUrl, u"u", u"none"},      {ConfigKey::Aes, u"c", u"0"},
    {ConfigKey::AesPassword, u"ch", u" "},   {ConfigKey::CheckUpdates, u"v", u"-1"},
    {ConfigKey::Minimized, u"mn", u"0"},     {ConfigKey::ShortFiller, u"x", u"000"},
    {ConfigKey::DeviceId, u"t", u"0"},       {ConfigKey::TargetFolder, u"lf", u""},
    {ConfigKey::ProxyUser, u"prxusr", u""},  {ConfigKey::ProxyPassword, u"prxpss", u""},
    {ConfigKey::ChosenFolder, u"fsel", u""},
};
// The optional key outside the table: no default, read when present, never added by a save.
constexpr KeyDefault kWebUrl = {ConfigKey::WebUrl, u"wu", u""};

// The table lists the keys in the order of ConfigKey, so a key's entry is found by its number.
constexpr bool tableFollowsTheEnum() {
    for (std::size_t i = 0; i < std::size(kDefaults); ++i) {
        if (std::size_t(kDefaults[i].id) != i) return false;
    }
    return std::size_t(ConfigKey::WebUrl) == std::size(kDefaults);
}
static_assert(tableFollowsTheEnum(), "kDefaults must list the keys in the order of ConfigKey");

const KeyDefault& entry(ConfigKey key) {
    return key == ConfigKey::WebUrl ? kWebUrl : kDefaults[std::size_t(key)];
}
}  // namespace

ConfigStore::ConfigStore() {
    for (const KeyDefault& d : kDefaults)
        values_.insert(QString::fromUtf16(d.key), QString::fromUtf16(d.value));
}

QString ConfigStore::fileKey(ConfigKey key) { return QString::fromUtf16(entry(key).key); }

const QStringList& ConfigStore::storedKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const KeyDefault& d : kDefaults) k.append(QString::fromUtf16(d.key));
        return k;
    }();
    return keys;
}

QString ConfigStore::defaultValue(ConfigKey key) { return QString::fromUtf16(entry(key).value); }

QString ConfigStore::defaultValue(const QString& fileKey) {
    for (const KeyDefault& d : kDefaults) {
        if (fileKey == QString::fromUtf16(d.key)) return QString::fromUtf16(d.value);
    }
    return {};
}

std::optional<bool> ConfigStore::readBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0) return true;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok) return n != 0;
    return std::nullopt;
}

QString ConfigStore::hexFiller(int digits) {
    const quint32 n = QRandomGenerator::system()->bounded(2147483647u);
    return QStringLiteral("%1").arg(n, digits, 16, QLatin1Char('0')).toUpper();
}

void ConfigStore::load() {
    if (!active_) return;
    doc_.load(fileName_);  // an unreadable file reads as empty: defaults stay
    for (const QString& key : storedKeys()) {
        if (doc_.contains(kSection, key)) values_.insert(key, doc_.value(kSection, key));
    }
    // The optional web-host key is read when present and never added by a save.
    const QString wu = fileKey(ConfigKey::WebUrl);
    if (doc_.contains(kSection, wu)) values_.insert(wu, doc_.value(kSection, wu));
    bool ok = false;
    const int left = doc_.value(kSection, kLeft).trimmed().toInt(&ok);
    if (ok) placement_.left = left;
    const int top = doc_.value(kSection, kTop).trimmed().toInt(&ok);
    if (ok) placement_.top = top;
    placement_.state = doc_.value(kSection, kState).trimmed();
    loaded_ = true;
}

bool ConfigStore::save(QString* error) {
    if (!active_ || !loaded_) return false;
    // Start from the file as it is now, so that what others wrote there stays.
    IniFile doc;
    if (!doc.load(fileName_)) doc = doc_;
    if (placement_.left) doc.setValue(kSection, kLeft, QString::number(*placement_.left));
    if (placement_.top) doc.setValue(kSection, kTop, QString::number(*placement_.top));
    if (!placement_.state.isEmpty()) doc.setValue(kSection, kState, placement_.state);
    for (const QString& key : storedKeys()) doc.setValue(kSection, key, values_.value(key));
    if (!doc.save(fileName_, error)) return false;
    doc_ = doc;
    return true;
}

QString ConfigStore::value(const QString& fileKey) const { return values_.value(fileKey); }

void ConfigStore::setValue(const QString& fileKey, const QString& value) {
    values_.insert(fileKey, value);
}

}  // namespace trelvan
