#include "trelvan/config/config_store.h"

#include <QRandomGenerator>

namespace trelvan {

namespace {
const QString kSection = QStringLiteral("config");
const QString kLeft = QStringLiteral("TrvW_Left");
const QString kTop = QStringLiteral("TrvW_Top");
const QString kState = QStringLiteral("TrvW_WindowState");

struct KeyDefault {
    const char16_t* key;
    const char16_t* value;
};
constexpr KeyDefault kDefaults[] = {
    {u"q", u"b"},   {u"p", u"-1"},   {u"g", u"g"},      {u"n", u""},      {u"m", u""},
    {u"f", u"-1"},  {u"u", u"none"}, {u"c", u"0"},      {u"ch", u" "},    {u"v", u"-1"},
    {u"mn", u"0"},  {u"x", u"000"},  {u"t", u"0"},      {u"lf", u""},     {u"prxusr", u""},
    {u"prxpss", u""}, {u"fsel", u""},
};
}  // namespace

ConfigStore::ConfigStore() {
    for (const KeyDefault& d : kDefaults) values_.insert(QString::fromUtf16(d.key), QString::fromUtf16(d.value));
}

const QStringList& ConfigStore::storedKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const KeyDefault& d : kDefaults) k.append(QString::fromUtf16(d.key));
        return k;
    }();
    return keys;
}

QString ConfigStore::defaultValue(const QString& key) {
    for (const KeyDefault& d : kDefaults) {
        if (key == QString::fromUtf16(d.key)) return QString::fromUtf16(d.value);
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
    if (doc_.contains(kSection, QStringLiteral("wu")))
        values_.insert(QStringLiteral("wu"), doc_.value(kSection, QStringLiteral("wu")));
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

QString ConfigStore::value(const QString& key) const { return values_.value(key); }

void ConfigStore::setValue(const QString& key, const QString& value) { values_.insert(key, value); }

}  // namespace trelvan
