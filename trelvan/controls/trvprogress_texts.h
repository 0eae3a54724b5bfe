/*
 * Pairs an identifier with the Spanish wording for each text the drop-target control passes to
 * i18n::tr, all as compile-time constants.
 */
#pragma once
// Texts of unit trvprogress (the drop-target control); catalogue localization/trvprogress.*.po.

#include <array>

#include "i18n/catalogue.h"

namespace trvprogress {

inline constexpr i18n::Text arrastre_sus_archivos_aqui{"trvprogress.arrastre_sus_archivos_aqui",
                                                       "Arrastre sus archivos aqui"};
inline constexpr i18n::Text para_subir_a{"trvprogress.para_subir_a", "para subir a"};
inline constexpr i18n::Text procesando{"trvprogress.procesando", "Procesando..."};

// The count is written out: listing a fourth text without raising the 3 does not compile.
inline constexpr std::array<i18n::Text, 3> allTexts{arrastre_sus_archivos_aqui, para_subir_a,
                                                    procesando};

}  // namespace trvprogress
