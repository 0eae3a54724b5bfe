#pragma once
// Texts of the update engine's errors (unit "autoupdate"). English translations live in the
// catalogue of the program that shows them (localization/vlx.en.po).

#include "i18n/catalogue.h"

namespace autoupdate::texts {

inline constexpr i18n::Text registro_cambios_version{
    "autoupdate.registro_cambios_version",
    "La información en el Registro de cambios aparentemente válido. Versión "};
inline constexpr i18n::Text no_encontrada{"autoupdate.no_encontrada", " no encontrada "};
inline constexpr i18n::Text direccion_no_determinada{
    "autoupdate.direccion_no_determinada",
    "La dirección de Internet de la actualización no se pudo determinar."};
inline constexpr i18n::Text descargue_manualmente{"autoupdate.descargue_manualmente",
                                                  "Por favor, descargue manualmente en "};
inline constexpr i18n::Text intentelo_mas_tarde{"autoupdate.intentelo_mas_tarde",
                                                ", o inténtelo de nuevo más tarde."};
inline constexpr i18n::Text directorio_temporal{"autoupdate.directorio_temporal",
                                                "El directorio temporal "};
inline constexpr i18n::Text no_puede_ser_creado{"autoupdate.no_puede_ser_creado",
                                                " no puede ser creado."};
inline constexpr i18n::Text no_se_puede_descargar{"autoupdate.no_se_puede_descargar",
                                                  "La actualización no se puede descargar:"};

inline constexpr i18n::Text all[] = {
    registro_cambios_version, no_encontrada,       direccion_no_determinada, descargue_manualmente,
    intentelo_mas_tarde,      directorio_temporal, no_puede_ser_creado,      no_se_puede_descargar};

}  // namespace autoupdate::texts
