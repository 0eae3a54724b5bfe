/*
 * Reads GNU .po files through libgettextpo into two process-wide hash tables, one for resource
 * strings and one for window texts, and looks texts up there. Loading walks the messages of a
 * file, derives a lower-case key for each and stores the usable translations; a lookup falls back
 * to the built-in text when its key is absent. The tables carry no lock, so loading must not
 * overlap with lookups on other threads.
 */
#include "catalogue.h"

#include <gettext-po.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace i18n {
namespace {

// libgettextpo reports problems through these; a damaged catalogue is simply not used.
void xerror(int, po_message_t, const char*, size_t, size_t, int, const char*) {}
void xerror2(int, po_message_t, const char*, size_t, size_t, int, const char*, po_message_t,
             const char*, size_t, size_t, int, const char*) {}

// Lets a unique_ptr own the parsed file, so that it is freed with po_file_free on every way out.
struct PoFileCloser {
    void operator()(po_file_t f) const { po_file_free(f); }
};

// The context wins over the file reference, and a message with neither gives an empty key, which
// callers drop. Lower case here is what makes the keys match those built by formText and
// loadUnitStrings.
QString entryKey(po_message_t msg) {
    if (const char* ctx = po_message_msgctxt(msg)) return QString::fromUtf8(ctx).toLower();
    if (po_filepos_t pos = po_message_filepos(msg, 0)) {
        if (const char* file = po_filepos_file(pos)) return QString::fromUtf8(file).toLower();
    }
    return {};
}

template <typename Fn>
bool forEachMessage(const QString& path, Fn fn) {
    if (!QFileInfo(path).isFile()) return false;
    const po_xerror_handler handler{xerror, xerror2};
    std::unique_ptr<std::remove_pointer_t<po_file_t>, PoFileCloser> file(
        po_file_read(QFile::encodeName(path).constData(), &handler));
    if (!file) return false;
    po_message_iterator_t it = po_message_iterator(file.get(), nullptr);
    while (po_message_t msg = po_next_message(it)) {
        if (po_message_is_obsolete(msg)) continue;
        const char* id = po_message_msgid(msg);
        if (!id || !*id) continue;  // the header entry
        fn(msg);
    }
    po_message_iterator_free(it);
    return true;
}

}  // namespace

bool Catalogue::merge(const QString& poPath, const QString& keyPrefix) {
    // Within one file the last usable entry for a key wins, since insert replaces the earlier
    // value.
    QHash<QString, QString> found;
    const bool ok = forEachMessage(poPath, [&](po_message_t msg) {
        if (po_message_is_fuzzy(msg)) return;
        const char* str = po_message_msgstr(msg);
        if (!str || !*str) return;
        const QString key = entryKey(msg);
        // The comparison is case-sensitive against a lower-case key, so keyPrefix must be lower
        // case as well.
        if (key.isEmpty() || !key.startsWith(keyPrefix)) return;
        found.insert(key, QString::fromUtf8(str));
    });
    if (!ok) return false;
    for (auto it = found.cbegin(); it != found.cend(); ++it) entries_.insert(it.key(), it.value());
    return true;
}

QStringList catalogueKeys(const QString& poPath) {
    QStringList keys;
    forEachMessage(poPath, [&](po_message_t msg) {
        const QString key = entryKey(msg);
        if (!key.isEmpty()) keys.append(key);
    });
    return keys;
}

Catalogue& Catalogue::strings() {
    static Catalogue c;
    return c;
}

Catalogue& Catalogue::forms() {
    static Catalogue c;
    return c;
}

// The id is looked up exactly as written, so one with capitals would never match a stored key.
QString tr(const Text& text) {
    return Catalogue::strings().translate(QString::fromLatin1(text.id),
                                          QString::fromUtf8(text.builtin));
}

QString formText(const char* form, const char* component, const char* property,
                 const char* builtin) {
    const QString key = (QString::fromLatin1(form) + u'.' + QString::fromLatin1(component) + u'.' +
                         QString::fromLatin1(property))
                            .toLower();
    return Catalogue::forms().translate(key, QString::fromUtf8(builtin));
}

void loadUnitStrings(const QString& pattern, const QString& unit, const QString& language,
                     const QString& fallbackLanguage) {
    // The dot closes the unit name: the prefix "frm." accepts "frm.title" but not "frmtest.title".
    const QString prefix = unit.toLower() + u'.';
    Catalogue::strings().merge(QString(pattern).replace(QStringLiteral("%s"), fallbackLanguage),
                               prefix);
    if (!language.isEmpty())
        Catalogue::strings().merge(QString(pattern).replace(QStringLiteral("%s"), language),
                                   prefix);
}

void loadFormTexts(const QString& pattern, const QString& language) {
    // A merge only adds or replaces, so without clearing, texts of the former language would
    // remain wherever the new file has no entry.
    Catalogue::forms().clear();
    Catalogue::forms().merge(QString(pattern).replace(QStringLiteral("%s"), language));
}

bool loadQtTranslations(const QString& language) {
    static QTranslator* installed = nullptr;
    // The old translator goes first, so a failed load or an empty language leaves none installed.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (language.isEmpty() || !QCoreApplication::instance()) return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + language,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // The application does not take ownership of a translator, so the static pointer keeps it
    // alive until the next call.
    installed = translator.release();
    return true;
}

}  // namespace i18n
