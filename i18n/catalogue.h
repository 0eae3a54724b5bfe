#pragma once
// Translatable texts. Every message is a named text: an identifier "unit.name" (lower case) and
// its built-in Spanish text. Catalogues are GNU .po files; an entry's key is its msgctxt or, for
// catalogues made by the form tools, its first "#:" reference. Untranslated and fuzzy entries
// are ignored.

#include <QHash>
#include <QString>

namespace i18n {

struct Text {
    const char* id;       // "frmtest.conectando"
    const char* builtin;  // UTF-8 Spanish original
};

class Catalogue {
public:
    // Merges the entries of a .po file whose key begins with keyPrefix (empty: all). A later
    // merge overrides an earlier one. A missing or unreadable file changes nothing: false.
    bool merge(const QString& poPath, const QString& keyPrefix = {});
    void clear() { entries_.clear(); }
    bool contains(const QString& key) const { return entries_.contains(key); }
    QString translate(const QString& key, const QString& builtin) const {
        return entries_.value(key, builtin);
    }
    qsizetype size() const { return entries_.size(); }

    // The resource-string catalogue and the window-text catalogue of the process.
    static Catalogue& strings();
    static Catalogue& forms();

private:
    QHash<QString, QString> entries_;
};

// Reads every entry key of a .po file (also untranslated ones); empty when unreadable.
QStringList catalogueKeys(const QString& poPath);

// Translated resource string.
QString tr(const Text& text);

// Window text: key "form.component.property" in lower case, e.g. "ttrvw.btnprefs.hint".
QString formText(const char* form, const char* component, const char* property,
                 const char* builtin);

// Applies the resource-string catalogues of one unit: the fallback language's first, then the
// detected language's when it is not empty. pattern holds "%s" for the language code, e.g.
// "<dir>/Trelvan.%s.po"; unit is the identifier prefix ("frmtest").
void loadUnitStrings(const QString& pattern, const QString& unit, const QString& language,
                     const QString& fallbackLanguage = QStringLiteral("en"));

// Loads the window-text catalogue: the file named by pattern with the detected language only
// (an empty language names no existing file, so window texts stay built-in).
void loadFormTexts(const QString& pattern, const QString& language);

// Installs Qt's own translations for the language (qtbase_<language>.qm from Qt's translations
// folder, Debian package qt6-translations-l10n), so that standard buttons and dialogs speak it.
// A later call replaces the earlier translator; an empty language only removes it. Needs the
// application object. False when no file was loaded.
bool loadQtTranslations(const QString& language);

}  // namespace i18n
