#pragma once
// Texts of the start-up update check: they belong to the main program's unit frmtest.

#include "trelvan/main_texts.h"

namespace trelvan::update_texts {

inline constexpr const i18n::Text& velmora_trelvan = frmtest::velmora_trelvan;
inline constexpr const i18n::Text& existe_una_nueva_version_disponible =
    frmtest::existe_una_nueva_version_disponible;
inline constexpr const i18n::Text& desea_actualizar_ahora_la_aplicacion =
    frmtest::desea_actualizar_ahora_la_aplicacion;
inline constexpr const i18n::Text& error_creando_el_directorio_para_actualizaciones =
    frmtest::error_creando_el_directorio_para_actualizaciones;

}  // namespace trelvan::update_texts
