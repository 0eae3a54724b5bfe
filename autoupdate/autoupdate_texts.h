/*
 * Defines the update engine's messages as constants that pair a catalogue key with the Spanish
 * text. Some are complete sentences, some are fragments joined around run-time values, and some
 * carry %1 and %2 for QString::arg(). The spaces at the ends of the fragments are therefore part
 * of the message and must survive translation.
 */
#pragma once
// Texts of the update engine's errors (unit "autoupdate"). English translations live in the
// catalogue of the program that shows them (localization/vlx.en.po).

#include "i18n/catalogue.h"

namespace autoupdate::texts {

// Followed by the newest version's text, no_encontrada, the build found and a full stop. With
// newest 120 and listed 118 it ends "Versión 120 no encontrada 118."
inline constexpr i18n::Text registro_cambios_version{
    "autoupdate.registro_cambios_version",
    "La información en el Registro de cambios aparentemente válido. Versión "};
inline constexpr i18n::Text no_encontrada{"autoupdate.no_encontrada", " no encontrada "};
// Opens a message of two lines: after a line break come descargue_manualmente, the manual address
// and intentelo_mas_tarde.
inline constexpr i18n::Text direccion_no_determinada{
    "autoupdate.direccion_no_determinada",
    "La dirección de Internet de la actualización no se pudo determinar."};
inline constexpr i18n::Text descargue_manualmente{"autoupdate.descargue_manualmente",
                                                  "Por favor, descargue manualmente en "};
inline constexpr i18n::Text intentelo_mas_tarde{"autoupdate.intentelo_mas_tarde",
                                                ", o inténtelo de nuevo más tarde."};
// The folder, written with its final slash, goes between this and no_puede_ser_creado.
inline constexpr i18n::Text directorio_temporal{"autoupdate.directorio_temporal",
                                                "El directorio temporal "};
inline constexpr i18n::Text no_puede_ser_creado{"autoupdate.no_puede_ser_creado",
                                                " no puede ser creado."};
// A line break, the kind of the inner error, a colon and its message follow.
inline constexpr i18n::Text no_se_puede_descargar{"autoupdate.no_se_puede_descargar",
                                                  "La actualización no se puede descargar:"};

// Messages of the HTTP layer and of the installer file; they follow "La actualización no se
// puede descargar:" and the error kind. %1 and %2 are filled in as each says.
inline constexpr i18n::Text estado_http{"autoupdate.estado_http",
                                        "Estado HTTP %1 al descargar %2"};  // status, address
// Both values go in through one arg() call, so a %2 inside the reason is not taken for a
// placeholder.
inline constexpr i18n::Text conexion_fallida{
    "autoupdate.conexion_fallida", "La conexión falló (%1) al descargar %2"};  // reason, address
// Also covers a document that outgrows the size limit of an in-memory fetch, since that too is a
// sink refusing data.
inline constexpr i18n::Text contenido_no_guardado{
    "autoupdate.contenido_no_guardado", "No se pudo guardar el contenido de %1"};  // address
inline constexpr i18n::Text redireccion_insegura{
    "autoupdate.redireccion_insegura",
    "Se rechazó una redirección de https a una dirección no segura al descargar %1"};  // address
inline constexpr i18n::Text capa_http_no_disponible{"autoupdate.capa_http_no_disponible",
                                                    "La capa HTTP no está disponible"};
// Used when the installer file cannot be created as a new file, for instance because something
// still occupies the path.
inline constexpr i18n::Text no_se_puede_crear_archivo{
    "autoupdate.no_se_puede_crear_archivo",
    "No se puede crear el archivo \"%1\": %2"};  // path, reason
// Reports a failed flush after the whole body has arrived; a write refused during the transfer
// gives contenido_no_guardado instead.
inline constexpr i18n::Text no_se_puede_escribir{
    "autoupdate.no_se_puede_escribir", "No se puede escribir \"%1\": %2"};  // path, reason

// Holds each text above once, in order of declaration. The list is kept by hand, so a new text has
// to be added here as well.
inline constexpr i18n::Text all[] = {registro_cambios_version,
                                     no_encontrada,
                                     direccion_no_determinada,
                                     descargue_manualmente,
                                     intentelo_mas_tarde,
                                     directorio_temporal,
                                     no_puede_ser_creado,
                                     no_se_puede_descargar,
                                     estado_http,
                                     conexion_fallida,
                                     contenido_no_guardado,
                                     redireccion_insegura,
                                     capa_http_no_disponible,
                                     no_se_puede_crear_archivo,
                                     no_se_puede_escribir};

}  // namespace autoupdate::texts
