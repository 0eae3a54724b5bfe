#pragma once
// The design texts of the preferences window. Each is translated through the window-text
// catalogue under the key "tprefsw.<component>.<property>"; the component is the object name
// of a control of the window ("prefsW" is the window itself).

#include <array>

namespace prefs {

struct WindowText {
    const char* component;
    const char* property;  // "Caption" or "Hint"
    const char* builtin;   // UTF-8 Spanish original
};

inline constexpr const char* formClass = "TprefsW";

inline constexpr std::array windowTexts{
    WindowText{"prefsW", "Caption", "Velmora Trelvan - Preferencias"},
    // Page "Mi Cuenta"
    WindowText{"GroupBox1", "Caption", "Cuenta de Acceso"},
    WindowText{"Label1", "Caption", "Correo electrónico:"},
    WindowText{"lblPassword", "Caption", "Contrasena:"},
    WindowText{"pr_savepass", "Caption", "Guardar contraseña"},
    WindowText{"lblUnlink", "Caption",
               "Trelvan está conectado con esta cuenta de acceso, si desea volver a introducir "
               "eMail y Contraseña pulse el botón siguiente:"},
    WindowText{"btnUnlink", "Caption", "Desconectar"},
    WindowText{"btnUnlink", "Hint", "Click para desvincular este equipo"},
    WindowText{"GroupBox3", "Caption", "Nueva cuenta"},
    WindowText{"Label2", "Caption", "¿Aun no tienes cuenta?"},
    WindowText{"Button1", "Caption", "Crear Nueva Cuenta"},
    WindowText{"GroupBox4", "Caption", "Versión actual"},
    WindowText{"chkNewversion", "Caption", "Comprobar actualizaciones al iniciar el programa"},
    WindowText{"chkAutostart", "Caption", "Iniciar Trelvan al iniciar la sesión"},
    // Page "Seguridad"
    WindowText{"GroupBox5", "Caption", "Autenticación Proxy"},
    WindowText{"Label3", "Caption", "Username"},
    WindowText{"Label4", "Caption", "Password"},
    WindowText{"GroupBox2", "Caption", "Seguridad adicional"},
    WindowText{"chkAES", "Caption", "Activar cifrado AES adicional de alta seguridad*"},
    WindowText{"lblAES", "Caption", "Contraseña para cifrar/descifrar:"},
    WindowText{"Label5", "Caption",
               "*Atención: El uso de cifrado de alta seguridad (AES) implica que deberá recordar "
               "la contraseña para poder descargar el archivo..."},
    // Page "Histórico"
    WindowText{"Label6", "Caption", "Detalle de acciones realizadas:"},
    // Page "Ayuda"
    WindowText{"lblHelpURL", "Caption",
               "Velmora Trelvan es una utilidad que le permite subir archivos fácil y cómodamente "
               "a su archivo personal. Incluye una impresora Velmora que convierte cualquier "
               "documento a PDF y lo almacena de forma automática.\n\nAdemás hay disponibles "
               "herramientas adicionales que le permitirán mejorar la experiencia de usuario."},
    WindowText{"btnHelp", "Caption", "Mostrar Ayuda"},
    WindowText{"btnHelp", "Hint", "Click para mostrar más ayuda online"},
    // Debug page
    WindowText{"Label7", "Caption", "Debug Wnd"},
    // Footer
    WindowText{"lblFooter", "Caption", "© Velmora. Todos los derechos reservados."},
    WindowText{"btnOK", "Caption", "Aceptar"},
    WindowText{"btnCancel", "Caption", "Cancelar"},
};

}  // namespace prefs
