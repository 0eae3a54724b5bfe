#pragma once
// Messages of the preferences window (unit "preferencesdialog"). The three addresses are paths:
// the dialog puts them on the configured hosts (see preferences_addresses.h).

#include <array>

#include "i18n/catalogue.h"

namespace preferencesdialog {

inline constexpr i18n::Text velmora_tools{"preferencesdialog.velmora_tools", "/es_tools.html"};
inline constexpr i18n::Text mi_cuenta{"preferencesdialog.mi_cuenta", "Mi Cuenta"};
inline constexpr i18n::Text seguridad{"preferencesdialog.seguridad", "Seguridad"};
inline constexpr i18n::Text historico{"preferencesdialog.historico", "Histórico"};
inline constexpr i18n::Text ayuda{"preferencesdialog.ayuda", "Ayuda"};
inline constexpr i18n::Text velmora_help_detail{"preferencesdialog.velmora_help_detail",
                                                "/plugins/es/trelvan/helpdetail.html"};
inline constexpr i18n::Text desea_desconectar_el_programa_velmora{
    "preferencesdialog.desea_desconectar_el_programa_velmora",
    "¿Desea desconectar el programa de Velmora?"};
inline constexpr i18n::Text debera_volver_a_introducir_nombre_y_contrasena{
    "preferencesdialog.debera_volver_a_introducir_nombre_y_contrasena",
    "deberá volver a introducir nombre y contraseña"};
inline constexpr i18n::Text warning{"preferencesdialog.warning", "Atención"};
// Relative to the application host's base address (which ends in "/es/").
inline constexpr i18n::Text velmora_signup_url{"preferencesdialog.velmora_signup_url",
                                               "signup.aspx"};

// Every text of the unit, for the catalogue check.
inline constexpr std::array all{velmora_tools,
                                mi_cuenta,
                                seguridad,
                                historico,
                                ayuda,
                                velmora_help_detail,
                                desea_desconectar_el_programa_velmora,
                                debera_volver_a_introducir_nombre_y_contrasena,
                                warning,
                                velmora_signup_url};

}  // namespace preferencesdialog
