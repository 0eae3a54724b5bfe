#pragma once
// Texts of the updater window (unit "vlxupdate"); English in localization/vlx.en.po.

#include "i18n/catalogue.h"

namespace vlx::texts {

inline constexpr i18n::Text descargando_version{"vlxupdate.descargando_version",
                                                "Descargando versión: "};
inline constexpr i18n::Text actualizacion_descargada_correctamente{
    "vlxupdate.actualizacion_descargada_correctamente", "Actualización descargada correctamente."};
inline constexpr i18n::Text se_procedera_a_la_reinstalacion{
    "vlxupdate.se_procedera_a_la_reinstalacion",
    "Se procederá a la reinstalación de Velmora Trelvan."};
inline constexpr i18n::Text error_creando_directorio_actualizaciones{
    "vlxupdate.error_creando_directorio_actualizaciones",
    "ERROR: creando el directorio para actualizaciones. "};
inline constexpr i18n::Text no_hay_actualizaciones_disponibles{
    "vlxupdate.no_hay_actualizaciones_disponibles", "No hay disponibles nuevas actualizaciones."};
inline constexpr i18n::Text desea_cancelar_actualizacion{
    "vlxupdate.desea_cancelar_actualizacion", "¿Desea cancelar la descarga de la actualización?"};
inline constexpr i18n::Text velmora_trelvan{"vlxupdate.velmora_trelvan", "Velmora Trelvan"};
// Shown after "La actualización no se puede descargar:" when the installer's signature fails.
inline constexpr i18n::Text firma_no_valida{"vlxupdate.firma_no_valida",
                                            "La firma del instalador no es válida."};
// Shown after "La actualización no se puede descargar:" when a good signature names another build
// or file than the one being installed, or a build that is not newer than the installed one.
inline constexpr i18n::Text instalador_firmado_de_otra_version{
    "vlxupdate.instalador_firmado_de_otra_version",
    "El instalador firmado es de otra versión o de otro archivo."};
inline constexpr i18n::Text version_firmada_no_mas_reciente{
    "vlxupdate.version_firmada_no_mas_reciente",
    "La versión firmada no es más reciente que la instalada."};
inline constexpr i18n::Text no_se_pudo_iniciar_instalador{"vlxupdate.no_se_pudo_iniciar_instalador",
                                                          "No se pudo iniciar el instalador: "};
// Followed by CR LF and what the package manager said.
inline constexpr i18n::Text no_se_pudo_instalar{"vlxupdate.no_se_pudo_instalar",
                                                "La actualización no se ha podido instalar:"};
// While another installation holds the package manager.
inline constexpr i18n::Text esperando_otra_instalacion{"vlxupdate.esperando_otra_instalacion",
                                                       "Esperando a que termine otra instalación…"};
// What the window says after an attempt that did not install, followed by the newest build.
inline constexpr i18n::Text descarga_fallida{"vlxupdate.descarga_fallida",
                                             "No se pudo descargar la versión: "};
inline constexpr i18n::Text version_rechazada{"vlxupdate.version_rechazada", "Versión rechazada: "};
inline constexpr i18n::Text instalacion_fallida{"vlxupdate.instalacion_fallida",
                                                "No se pudo instalar la versión: "};
// When the running trelvan did not close for the new build to start.
inline constexpr i18n::Text reinicie_velmora_trelvan{
    "vlxupdate.reinicie_velmora_trelvan",
    "La nueva versión está instalada. Vuelva a iniciar Velmora Trelvan para usarla."};

inline constexpr i18n::Text all[] = {descargando_version,
                                     actualizacion_descargada_correctamente,
                                     se_procedera_a_la_reinstalacion,
                                     error_creando_directorio_actualizaciones,
                                     no_hay_actualizaciones_disponibles,
                                     desea_cancelar_actualizacion,
                                     velmora_trelvan,
                                     firma_no_valida,
                                     instalador_firmado_de_otra_version,
                                     version_firmada_no_mas_reciente,
                                     no_se_pudo_iniciar_instalador,
                                     no_se_pudo_instalar,
                                     esperando_otra_instalacion,
                                     descarga_fallida,
                                     version_rechazada,
                                     instalacion_fallida,
                                     reinicie_velmora_trelvan};

}  // namespace vlx::texts
