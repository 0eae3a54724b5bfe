#pragma once
// Texts of the start-up update check: unit frmtest of the main window (English translations in
// localization/Trelvan.en.po).

#include "i18n/catalogue.h"

namespace trelvan::update_texts {

inline constexpr i18n::Text velmora_trelvan{"frmtest.velmora_trelvan", "Velmora Trelvan"};
inline constexpr i18n::Text existe_una_nueva_version_disponible{
    "frmtest.existe_una_nueva_version_disponible", "Existe una nueva versión disponible"};
inline constexpr i18n::Text desea_actualizar_ahora_la_aplicacion{
    "frmtest.desea_actualizar_ahora_la_aplicacion", "¿Desea actualizar ahora la aplicación?"};
// Used by the main window's start-up when it prepares the updates folder.
inline constexpr i18n::Text error_creando_el_directorio_para_actualizaciones{
    "frmtest.error_creando_el_directorio_para_actualizaciones",
    "ERROR: creando el directorio para actualizaciones."};

inline constexpr i18n::Text all[] = {velmora_trelvan, existe_una_nueva_version_disponible,
                                     desea_actualizar_ahora_la_aplicacion,
                                     error_creando_el_directorio_para_actualizaciones};

}  // namespace trelvan::update_texts
