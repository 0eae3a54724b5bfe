#pragma once
// Per-user folders and other facts about the running program.

#include <QString>

namespace platform {

// ~/.local/share (XDG_DATA_HOME): the "local application data" of the programs.
QString localAppDataDir();
// $APPDATA when set, else ~/.config (XDG_CONFIG_HOME): the "roaming application data".
QString appDataDir();
// $XDG_RUNTIME_DIR; without it the user's /run/user/<uid> when there is one, else a per-user
// folder under the temporary directory (created 0700). Each must be a folder of this user that
// no other user can write to; empty when there is none (the program then runs without its
// single-instance channel and named lock).
QString runtimeDir();
// Folder of the running program file, with a trailing '/'.
QString programDir();
// Folder of the translation catalogues, with a trailing '/': <programDir>/localization/ in a
// build tree, <prefix>/share/trelvan/localization/ in an installed layout.
QString localizationDir();

// "es" for a Spanish default locale, "en" for an English one, empty otherwise.
QString detectLanguage();
// The same rule applied to the English name of a language ("Spanish" -> "es").
QString languageCodeFromEnglishName(const QString& englishName);

}  // namespace platform
