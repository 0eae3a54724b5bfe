/*
 * Holds the Spanish wording of the main window's questions, status lines, log entries and tray
 * messages as compile-time constants, each pairing a catalogue key with its text.
 * TTrvW::FormCreate loads the translations of the unit frmtest, and code then passes a constant to
 * i18n::tr to get the string to show. The part of the key before the dot is that unit name, so a
 * key changed here has to change in the translation catalogues too. Many entries are fragments
 * that callers join, so spaces and punctuation at their ends are part of the layout. Markers such
 * as %1 are places for values, and a translation has to keep them.
 */
#pragma once
// The messages of the main program (unit "frmtest").

#include "i18n/catalogue.h"

namespace frmtest {

inline constexpr i18n::Text desea_cancelar_la_operacion_actual{
    "frmtest.desea_cancelar_la_operacion_actual", "¿Desea cancelar la operación actual?"};
inline constexpr i18n::Text cancelar{"frmtest.cancelar", "Cancelar"};
// Asks about the whole queue. The three entries that follow spell out the answers: Yes for all
// files, No for the current one alone, Cancel for nothing. They have to stay in step with the code
// that acts on the answer.
inline constexpr i18n::Text desea_cancelar_todos_los_archivos_pendientes{
    "frmtest.desea_cancelar_todos_los_archivos_pendientes",
    "¿Desea cancelar TODOS los archivos pendientes?"};
inline constexpr i18n::Text si_cancelar_todos{"frmtest.si_cancelar_todos", "SI: Cancelar todos"};
inline constexpr i18n::Text no_cancelar_solo_el_actual{"frmtest.no_cancelar_solo_el_actual",
                                                       "NO: Cancelar sólo el actual"};
// "Cancelar" is here the name of the dialog's button that leaves everything as it is, so a
// translation has to use that button's label.
inline constexpr i18n::Text cancelar_no_hacer_nada{"frmtest.cancelar_no_hacer_nada",
                                                   "Cancelar: No hacer nada"};
inline constexpr i18n::Text cancelar_todos_los_archivos_pendientes{
    "frmtest.cancelar_todos_los_archivos_pendientes", "CANCELAR todos los archivos pendientes."};
// Being a translatable text, this address can differ by language. It is separate from the one
// builtInAppUrl takes from the build settings, so changing one leaves the other as it was.
inline constexpr i18n::Text app_address{"frmtest.app_address", "https://app.velmora.es/es/"};
inline constexpr i18n::Text existe_una_nueva_version_disponible{
    "frmtest.existe_una_nueva_version_disponible", "Existe una nueva versión disponible"};
inline constexpr i18n::Text desea_actualizar_ahora_la_aplicacion{
    "frmtest.desea_actualizar_ahora_la_aplicacion", "¿Desea actualizar ahora la aplicación?"};
inline constexpr i18n::Text velmora_trelvan{"frmtest.velmora_trelvan", "Velmora Trelvan"};
inline constexpr i18n::Text copyright{"frmtest.copyright",
                                      "© 2026 Velmora. Todos los derechos reservados."};
inline constexpr i18n::Text version{"frmtest.version", "Versión"};
// Ends in a colon because the detail is appended after it; there is no marker to fill.
inline constexpr i18n::Text no_se_pudo_cambiar_el_inicio_con_la_sesion{
    "frmtest.no_se_pudo_cambiar_el_inicio_con_la_sesion",
    "No se pudo cambiar el inicio con la sesión:"};
// Not the same entry as sin_conexion further down, which has a capital C and dots. Separate keys
// let a translation word the two differently.
inline constexpr i18n::Text sin_conexion_estado{"frmtest.sin_conexion_estado", "Sin conexión"};
inline constexpr i18n::Text sin_cuenta_configurada{"frmtest.sin_cuenta_configurada",
                                                   "Sin cuenta configurada"};
// %1 is the position and %2 the total, so 2 and 6 give "Subiendo 2 de 6". This is the long form
// for the tray hint; n_de_m shows the same numbers in the footer without the verb.
inline constexpr i18n::Text subiendo_n_de_m{"frmtest.subiendo_n_de_m", "Subiendo %1 de %2"};
inline constexpr i18n::Text n_de_m{"frmtest.n_de_m", "%1 de %2"};
// The amount arrives with its unit, as the text adds none: "12 MB" gives "12 MB restantes".
inline constexpr i18n::Text restantes{"frmtest.restantes", "%1 restantes"};
// Only the time part is added here: "45 MB" gives "45 MB/s".
inline constexpr i18n::Text por_segundo{"frmtest.por_segundo", "%1/s"};
inline constexpr i18n::Text segundos{"frmtest.segundos", "%1 s"};
inline constexpr i18n::Text minutos{"frmtest.minutos", "%1 min"};
// %2 takes the minutes left over after the whole hours, not the total: 65 minutes are 1 and 5,
// shown as "1 h 5 min".
inline constexpr i18n::Text horas_y_minutos{"frmtest.horas_y_minutos", "%1 h %2 min"};
// This entry and the next keep apart the two failures for which the tray asks for attention: an
// upload, and the account's link.
inline constexpr i18n::Text atencion_archivo_no_subido{"frmtest.atencion_archivo_no_subido",
                                                       "Atención: un archivo no se pudo subir"};
inline constexpr i18n::Text atencion_conexion_rechazada{"frmtest.atencion_conexion_rechazada",
                                                        "Atención: la cuenta no pudo conectarse"};
inline constexpr i18n::Text servicio{"frmtest.servicio", "Servicio"};
// What went wrong when the service could not be reached, in plain words (%1: "host:port").
inline constexpr i18n::Text sin_conexion_con_velmora{"frmtest.sin_conexion_con_velmora",
                                                     "Sin conexión con Velmora"};
// These causes begin in lower case and have no full stop because they continue the prefix "Causa:
// ". With %1 as "host:443" the line reads "Causa: no se pudo conectar con host:443 (conexión
// rehusada)".
inline constexpr i18n::Text causa_conexion_rehusada{
    "frmtest.causa_conexion_rehusada", "no se pudo conectar con %1 (conexión rehusada)"};
// Covers a missing network as well as an unreachable server, so the text blames neither. A
// refusal, where the other side did answer, has the entry above.
inline constexpr i18n::Text causa_red_inaccesible{
    "frmtest.causa_red_inaccesible", "no se pudo conectar con %1 (red o servidor inaccesible)"};
// The name lookup comes before any connection, so here the host part of %1 is what the user should
// check.
inline constexpr i18n::Text causa_nombre_desconocido{
    "frmtest.causa_nombre_desconocido", "no se encontró el servidor %1 (nombre desconocido)"};
// The only difference from causa_sin_respuesta is that this one says a time limit ran out; the
// other gives no reason.
inline constexpr i18n::Text causa_sin_respuesta_a_tiempo{"frmtest.causa_sin_respuesta_a_tiempo",
                                                         "%1 no respondió a tiempo"};
// The encrypted channel is set up after the plain connection succeeds, so this text must not say
// that the server was out of reach.
inline constexpr i18n::Text causa_conexion_segura{
    "frmtest.causa_conexion_segura", "no se pudo establecer una conexión segura con %1"};
// For a connection that existed and then broke; unlike a refusal, part of the request may already
// have gone out.
inline constexpr i18n::Text causa_conexion_cortada{"frmtest.causa_conexion_cortada",
                                                   "se cortó la conexión con %1"};
inline constexpr i18n::Text causa_sin_respuesta{"frmtest.causa_sin_respuesta",
                                                "no se obtuvo respuesta de %1"};
// The file a failure message or the retry question is about.
inline constexpr i18n::Text archivo_nombre{"frmtest.archivo_nombre", "Archivo: "};
// The one balloon of a run of several uploads.
inline constexpr i18n::Text n_archivos_subidos_a_la_carpeta{
    "frmtest.n_archivos_subidos_a_la_carpeta", "%1 archivos subidos a la carpeta \"%2\""};
// The form without a folder, which takes the count alone: 3 gives "3 archivos subidos a Velmora".
// The entry above also needs the folder name as %2. Both nouns are plural, so neither fits a run
// of one file.
inline constexpr i18n::Text n_archivos_subidos{"frmtest.n_archivos_subidos",
                                               "%1 archivos subidos a Velmora"};
// FormShow adds the colon and the data folder's path, so the text carries neither.
inline constexpr i18n::Text info_config{"frmtest.info_config", "INFO Config"};
inline constexpr i18n::Text velmora_permanecera_aqui_minimizado_para_cuando_lo_necesite{
    "frmtest.velmora_permanecera_aqui_minimizado_para_cuando_lo_necesite",
    "Velmora permanecerá aqui minimizado para cuando lo necesite..."};
// First half of a sentence that vez_que_se_reinicie_velmora completes. mnuCloseClick puts a space
// and a line break between them and square brackets around both, so a translation has to split its
// sentence at the same point.
inline constexpr i18n::Text los_archivos_pendientes_seran_restaurados_la_proxima{
    "frmtest.los_archivos_pendientes_seran_restaurados_la_proxima",
    "Los archivos pendientes serán restaurados la próxima"};
inline constexpr i18n::Text vez_que_se_reinicie_velmora{"frmtest.vez_que_se_reinicie_velmora",
                                                        "vez que se reinicie Velmora Trelvan"};
// Body of the closing question, with cerrar_trelvan as its title. The note about pending files is
// appended only when files wait or an upload is running.
inline constexpr i18n::Text desea_cerrar_velmora_trelvan{"frmtest.desea_cerrar_velmora_trelvan",
                                                         "¿Desea cerrar Velmora Trelvan?"};
inline constexpr i18n::Text cerrar_trelvan{"frmtest.cerrar_trelvan", "Cerrar Trelvan"};
// MAINERROR starts the new process only after the call that shows this text has returned, so the
// restart is still to come when the user reads it.
inline constexpr i18n::Text se_ha_producido_un_error_grave_trelvan_ha_de_reiniciarse{
    "frmtest.se_ha_producido_un_error_grave_trelvan_ha_de_reiniciarse",
    "Se ha producido un error grave. Trelvan ha de reiniciarse."};
// The files that could not be handed over are listed after the colon.
inline constexpr i18n::Text no_se_pudo_entregar_la_lista_a_trelvan{
    "frmtest.no_se_pudo_entregar_la_lista_a_trelvan",
    "No se pudo entregar la lista de archivos al Trelvan que está en marcha:"};
// DISPLAY and WAYLAND_DISPLAY are environment variable names and stay untranslated. Unlike the
// entry above, no Trelvan is running to receive the files. The compiler joins adjacent literals
// with nothing between them, so the space before the closing quote of the first one is needed.
inline constexpr i18n::Text trelvan_no_puede_abrirse_sin_pantalla{
    "frmtest.trelvan_no_puede_abrirse_sin_pantalla",
    "Trelvan no está en marcha y no puede abrirse sin una pantalla (DISPLAY o WAYLAND_DISPLAY). "
    "Archivos no entregados:"};
inline constexpr i18n::Text error{"frmtest.error", "Error"};
inline constexpr i18n::Text error_creando_el_archivo_de_configuracion{
    "frmtest.error_creando_el_archivo_de_configuracion",
    "ERROR: creando el archivo de configuración2"};
inline constexpr i18n::Text error_creando_el_directorio_para_actualizaciones{
    "frmtest.error_creando_el_directorio_para_actualizaciones",
    "ERROR: creando el directorio para actualizaciones."};
// The number goes straight after the final space and archivos_pendientes closes the sentence: 5
// gives "La última vez que se cerró Trelvan quedaron 5 archivos pendientes." Trimming either text
// would glue the number to a word.
inline constexpr i18n::Text la_ultima_vez_que_se_cerro_trelvan_quedaron{
    "frmtest.la_ultima_vez_que_se_cerro_trelvan_quedaron",
    "La última vez que se cerró Trelvan quedaron "};
// Not interchangeable with archivos_pendientes2, which has a capital, no leading space and no full
// stop and so stands alone.
inline constexpr i18n::Text archivos_pendientes{"frmtest.archivos_pendientes",
                                                " archivos pendientes."};
// The offer is made once the connection is complete, not when the window first appears.
inline constexpr i18n::Text desea_anadirlos_ahora_y_continuar_subiendo{
    "frmtest.desea_anadirlos_ahora_y_continuar_subiendo",
    "¿Desea añadirlos ahora y continuar subiendo los documentos?"};
inline constexpr i18n::Text archivos_pendientes2{"frmtest.archivos_pendientes2",
                                                 "Archivos pendientes"};
inline constexpr i18n::Text seleccionar_archivo_para_subir_a_velmora{
    "frmtest.seleccionar_archivo_para_subir_a_velmora",
    "Seleccionar archivo para subir a Velmora..."};
inline constexpr i18n::Text conectando_con_velmora{"frmtest.conectando_con_velmora",
                                                   "Conectando con Velmora..."};
inline constexpr i18n::Text conectado_a_velmora{"frmtest.conectado_a_velmora",
                                                "Conectado a Velmora"};
inline constexpr i18n::Text sin_conexion{"frmtest.sin_conexion", "Sin Conexión..."};
inline constexpr i18n::Text error_al_conectar_reintentelo{"frmtest.error_al_conectar_reintentelo",
                                                          "Error al conectar... Reintentelo."};
inline constexpr i18n::Text operacion_cancelada{"frmtest.operacion_cancelada",
                                                "Operación cancelada"};
inline constexpr i18n::Text conectando{"frmtest.conectando", "Conectando..."};
// The name of the footer's activity animation for assistive technology.
inline constexpr i18n::Text trabajando{"frmtest.trabajando", "Trabajando"};
inline constexpr i18n::Text preparando{"frmtest.preparando", "Preparando..."};
inline constexpr i18n::Text registrado_aplicacion{"frmtest.registrado_aplicacion",
                                                  "Registrado aplicación."};
// The final space lets a further sentence, such as the advice in the next entry, follow directly.
inline constexpr i18n::Text no_se_pudo_realizar_el_registro_de_la_aplicacion{
    "frmtest.no_se_pudo_realizar_el_registro_de_la_aplicacion",
    "No se pudo realizar el registro de la aplicación. "};
inline constexpr i18n::Text por_favor_compruebe_su_email_y_contrasena_o_intentelo_mas_tarde{
    "frmtest.por_favor_compruebe_su_email_y_contrasena_o_intentelo_mas_tarde",
    "Por favor, compruebe su email y contraseña o inténtelo más tarde. Gracias."};
inline constexpr i18n::Text aplicacion_registrada{"frmtest.aplicacion_registrada",
                                                  "Aplicación registrada."};
// Ends in a space, like no_se_pudo_realizar_la_conexion_a_velmora, so that an explanation can be
// appended without a separator.
inline constexpr i18n::Text no_se_pudo_procesar_el_comando_indicado{
    "frmtest.no_se_pudo_procesar_el_comando_indicado", "No se pudo procesar el comando indicado. "};
// States that the address was not opened, so it fits only a path that stops before opening it. The
// rejected address comes after the colon.
inline constexpr i18n::Text direccion_de_sesion_web_no_valida{
    "frmtest.direccion_de_sesion_web_no_valida",
    "La dirección recibida para la sesión web no es segura y no se ha abierto:"};
inline constexpr i18n::Text no_se_pudo_realizar_la_conexion_a_velmora{
    "frmtest.no_se_pudo_realizar_la_conexion_a_velmora",
    "No se pudo realizar la conexión a Velmora. "};
// "Ya no" means the file was there when it was taken and has gone since. A path that exists but is
// of the wrong kind has no_es_un_archivo_normal.
inline constexpr i18n::Text se_produjo_un_error_el_archivo_especificado_no_esta_disponible{
    "frmtest.se_produjo_un_error_el_archivo_especificado_no_esta_disponible",
    "Se produjo un error, el archivo especificado ya no está disponible."};
inline constexpr i18n::Text error_archivo{"frmtest.error_archivo", "Error archivo"};
inline constexpr i18n::Text error_tratando_de_subir_archivo_desconocido{
    "frmtest.error_tratando_de_subir_archivo_desconocido",
    "ERROR. Tratando de subir archivo desconocido: "};
// File names on Linux are plain bytes and need not be valid UTF-8. The user is asked to rename the
// file because adding it again under the same name would fail the same way.
inline constexpr i18n::Text nombre_de_archivo_no_valido{
    "frmtest.nombre_de_archivo_no_valido",
    "No se puede subir un archivo cuyo nombre no está en UTF-8. Cambie el nombre y vuelva a "
    "añadirlo:"};
// Names the two accepted kinds. Pipes, sockets and devices exist as paths too, but have no fixed
// content to upload.
inline constexpr i18n::Text no_es_un_archivo_normal{
    "frmtest.no_es_un_archivo_normal",
    "Se produjo un error, el archivo especificado no es un archivo normal ni un directorio."};
inline constexpr i18n::Text para_poder_subir_archivos_ha_de_estar_conectado{
    "frmtest.para_poder_subir_archivos_ha_de_estar_conectado",
    "Para poder subir archivos ha de estar conectado a Velmora."};
// Completed by pulsando_en_el_boton_de_preferencias, which starts in lower case for that reason;
// the final space joins them.
inline constexpr i18n::Text por_favor_introduzca_los_datos_de_su_cuenta_de_acceso{
    "frmtest.por_favor_introduzca_los_datos_de_su_cuenta_de_acceso",
    "Por favor, introduzca los datos de su cuenta de acceso "};
inline constexpr i18n::Text pulsando_en_el_boton_de_preferencias{
    "frmtest.pulsando_en_el_boton_de_preferencias", "pulsando en el botón de Preferencias."};
inline constexpr i18n::Text desea_incluir_todos_los_archivos_del_directorio{
    "frmtest.desea_incluir_todos_los_archivos_del_directorio",
    "¿Desea incluir todos los archivos del directorio? "};
// The spaces here and in archivos leave room for a bare number: 12 between them gives "Total: 12
// archivos ".
inline constexpr i18n::Text total{"frmtest.total", "Total: "};
inline constexpr i18n::Text incluir_todo{"frmtest.incluir_todo", "Incluir todo"};
inline constexpr i18n::Text archivos{"frmtest.archivos", " archivos "};
inline constexpr i18n::Text subir_archivo{"frmtest.subir_archivo", "SUBIR archivo: "};
// Opens a sentence built around a file name: "El archivo", the name, then "ya está pendiente de
// ser subido." Neither piece has a space at the joint, so the caller has to supply them.
inline constexpr i18n::Text el_archivo{"frmtest.el_archivo", "El archivo"};
inline constexpr i18n::Text ya_esta_pendiente_de_ser_subido{
    "frmtest.ya_esta_pendiente_de_ser_subido", "ya está pendiente de ser subido."};
inline constexpr i18n::Text atencion_archivo_duplicado{"frmtest.atencion_archivo_duplicado",
                                                       "Atención: Archivo duplicado"};
// One message for a directory some of whose files were queued already; %1 is their number.
inline constexpr i18n::Text atencion_archivos_duplicados{"frmtest.atencion_archivos_duplicados",
                                                         "Atención: Archivos duplicados"};
// The number covers only the files that were already waiting: for a directory of 10 with 3 queued
// before, %1 is 3.
inline constexpr i18n::Text archivos_del_directorio_ya_estan_pendientes{
    "frmtest.archivos_del_directorio_ya_estan_pendientes",
    "%1 archivos de este directorio ya están pendientes de ser subidos:"};
inline constexpr i18n::Text anadir_a_la_lista{"frmtest.anadir_a_la_lista", "AÑADIR a la lista: "};
inline constexpr i18n::Text archivado{"frmtest.archivado", "Archivado "};
inline constexpr i18n::Text ok_archivo_subido{"frmtest.ok_archivo_subido", "OK - Archivo subido: "};
// Has no full stop, so that a_la_carpeta and a folder name can follow.
inline constexpr i18n::Text se_ha_subido_correctamente{"frmtest.se_ha_subido_correctamente",
                                                       "se ha subido correctamente"};
inline constexpr i18n::Text a_la_carpeta{"frmtest.a_la_carpeta", "a la carpeta"};
// Has a space at both ends because other parts of the line can stand on either side.
inline constexpr i18n::Text subiendo_archivo{"frmtest.subiendo_archivo", " Subiendo archivo "};
inline constexpr i18n::Text error_el_archivo_no_ha_podido_ser_subido_a_velmora{
    "frmtest.error_el_archivo_no_ha_podido_ser_subido_a_velmora",
    "ERROR. El archivo no ha podido ser subido a Velmora."};
// The capital is here and not in the causa_ clauses, so prefix and clause read as one sentence.
inline constexpr i18n::Text causa{"frmtest.causa", "Causa: "};
inline constexpr i18n::Text cancelar_subiendo_archivo{"frmtest.cancelar_subiendo_archivo",
                                                      "CANCELAR Subiendo archivo: "};
// The same message as error_el_archivo_no_ha_podido_ser_subido_a_velmora but without its subject,
// so it needs a file name in front.
inline constexpr i18n::Text no_ha_podido_ser_subido_a_velmora{
    "frmtest.no_ha_podido_ser_subido_a_velmora", "no ha podido ser subido a Velmora."};
inline constexpr i18n::Text error_archivo_no_subido{"frmtest.error_archivo_no_subido",
                                                    "ERROR - Archivo no subido: "};
// A yes makes the next upload start open a fresh session first.
inline constexpr i18n::Text desea_volver_a_intentar_subir_el_archivo{
    "frmtest.desea_volver_a_intentar_subir_el_archivo",
    "¿Desea volver a intentar subir el archivo? "};
inline constexpr i18n::Text bandeja_de_entrada{"frmtest.bandeja_de_entrada", "Bandeja de Entrada"};
inline constexpr i18n::Text papelera{"frmtest.papelera", "Trash"};
inline constexpr i18n::Text subir_archivos_por_defecto_a_la_carpeta{
    "frmtest.subir_archivos_por_defecto_a_la_carpeta", "Subir archivos por defecto a la carpeta:"};
// %1 is the file and %2 the reason. The text promises that the earlier file is intact, so it fits
// only a write that leaves the old file alone when it fails. A path may itself contain "%2", and
// chained QString::arg calls would substitute inside it; passing both values in one call avoids
// that.
inline constexpr i18n::Text no_se_pudo_guardar_el_archivo{
    "frmtest.no_se_pudo_guardar_el_archivo",
    "ERROR: no se pudo guardar %1 (%2); se conserva el archivo anterior."};
// The pending list holds one path a line, so a name such as "a", line break, "b.pdf" would come
// back as two paths, "a" and "b.pdf".
inline constexpr i18n::Text ruta_con_salto_de_linea_no_guardada{
    "frmtest.ruta_con_salto_de_linea_no_guardada",
    "ERROR: una ruta con salto de línea no cabe en la lista de pendientes: %1"};
inline constexpr i18n::Text documentos_impresos{"frmtest.documentos_impresos",
                                                "Documentos impresos"};
// Fits only the first look at the pool folder after a start, since it says that the documents were
// printed while Trelvan was closed.
inline constexpr i18n::Text documentos_impresos_recogidos{
    "frmtest.documentos_impresos_recogidos",
    "Se suben los documentos impresos mientras Trelvan estaba cerrado: %1"};
// The same limit as ruta_con_salto_de_linea_no_guardada, worded for the user when the file is
// refused, with renaming as the way out.
inline constexpr i18n::Text nombre_con_salto_de_linea{
    "frmtest.nombre_con_salto_de_linea",
    "El nombre de este archivo contiene un salto de línea y no puede guardarse en la lista de "
    "pendientes. Cámbiele el nombre y vuelva a añadirlo:"};
// Here the marker in brackets is %1, while in no_se_pudo_guardar_el_archivo it is %2. Swapped
// arguments still compile, so check the order at each use.
inline constexpr i18n::Text no_se_pudo_guardar_la_lista_de_pendientes{
    "frmtest.no_se_pudo_guardar_la_lista_de_pendientes",
    "No se pudo guardar la lista de archivos pendientes (%1): %2"};
// While the store is failing, a timer tries again every five seconds. Until a write succeeds the
// new paths are only in memory, which is why closing early can lose them.
inline constexpr i18n::Text se_reintentara_guardar{
    "frmtest.se_reintentara_guardar",
    "Trelvan lo reintentará. Si se cierra antes, los archivos añadidos desde ahora podrían "
    "perderse."};
inline constexpr i18n::Text atencion_lista_no_guardada{
    "frmtest.atencion_lista_no_guardada", "Atención: la lista de pendientes no se pudo guardar"};
// Belongs to the first write that succeeds after a failure, not to ordinary writes.
inline constexpr i18n::Text lista_de_pendientes_guardada_de_nuevo{
    "frmtest.lista_de_pendientes_guardada_de_nuevo",
    "La lista de archivos pendientes se ha guardado de nuevo."};
// At closing no later retry can follow, so the loss is stated as final and the files are listed
// for the user to add again.
inline constexpr i18n::Text archivos_no_guardados_al_cerrar{
    "frmtest.archivos_no_guardados_al_cerrar",
    "No se pudo guardar la lista de pendientes (%1). Estos archivos no se ofrecerán la próxima "
    "vez; añádalos de nuevo:"};
// %1 is the folder with the pending list and its journal, which two running programs could not
// both write without disturbing each other's entries.
inline constexpr i18n::Text otro_trelvan_usa_la_carpeta_de_datos{
    "frmtest.otro_trelvan_usa_la_carpeta_de_datos",
    "Otro Trelvan ya usa la carpeta de datos %1 y no se le pudo entregar la lista de archivos:"};

// A file that changes while it is read may be sent as a mix of old and new content. The text
// therefore says that nothing was kept and leaves a later retry open.
inline constexpr i18n::Text archivo_cambiado_al_subirlo{
    "frmtest.archivo_cambiado_al_subirlo",
    "El archivo cambió mientras se subía y no se ha guardado en Velmora; puede volver a "
    "intentarlo cuando esté completo: %1"};
// Here the path still exists but leads to a different file, for instance another a.pdf saved over
// the queued one. Nothing was sent, and no retry is suggested.
inline constexpr i18n::Text archivo_sustituido{
    "frmtest.archivo_sustituido",
    "El archivo ya no es el que se añadió a la lista (lo han sustituido, movido o cambiado por "
    "un enlace) y no se ha subido: %1"};
// %1 is the place and %2 the reason. It announces a refusal, so linking has to stop where it is
// shown and not go on without the identifier.
inline constexpr i18n::Text identificador_privado_no_guardado{
    "frmtest.identificador_privado_no_guardado",
    "No se puede vincular este equipo: no se pudo crear y guardar su identificador privado en "
    "%1 (%2). Sin él, otros usuarios de este equipo podrían usar la vinculación. Resuelva el "
    "problema y vuelva a intentarlo."};
// For an identifier that existed and was lost or damaged, as opposed to one that could not be
// created. The old link cannot be repaired, so the user is sent to link again.
inline constexpr i18n::Text vinculo_perdido{
    "frmtest.vinculo_perdido",
    "El identificador privado de este equipo (%1) ha desaparecido o está dañado: la "
    "vinculación ya no es válida. Vuelva a vincular el equipo en Preferencias."};
// These causes also start in lower case without a full stop, to fit the brackets of a longer
// message: "No se pudo guardar la lista de pendientes (el disco está lleno o se agotó su cuota)."
inline constexpr i18n::Text causa_disco_lleno{"frmtest.causa_disco_lleno",
                                              "el disco está lleno o se agotó su cuota"};
// Kept apart from causa_sin_permiso because changing permissions does not help on a read-only file
// system.
inline constexpr i18n::Text causa_solo_lectura{"frmtest.causa_solo_lectura",
                                               "la carpeta de datos es de solo lectura"};
inline constexpr i18n::Text causa_sin_permiso{
    "frmtest.causa_sin_permiso", "no hay permiso para escribir en la carpeta de datos"};
// Here writing might well work; the objection is that other users can reach the folder or file.
inline constexpr i18n::Text causa_no_privada{
    "frmtest.causa_no_privada", "la carpeta de datos o el archivo no son solo de este usuario"};
// The general case, with the system's own error in %1. Fill it before placing it inside another
// message, or its marker mixes with that message's own.
inline constexpr i18n::Text causa_error_del_sistema{"frmtest.causa_error_del_sistema",
                                                    "error del sistema %1"};

}  // namespace frmtest
