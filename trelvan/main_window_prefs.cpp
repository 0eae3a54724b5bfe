// The configuration store and the preferences dialog, seen from the main window.

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

#include "i18n/catalogue.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/prompter.h"
#include "trelvan/autostart.h"
#include "trelvan/config/credential_cipher.h"
#include "trelvan/config/preferences_actions.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/service/machine_description.h"

using trelvan::ConfigKey;
using trelvan::ConfigStore;

namespace {
// A boolean key; throws the failure that ends _readPrefs' guarded block.
struct DamagedValue {};
bool boolKey(const ConfigStore& store, ConfigKey key) {
    const auto v = ConfigStore::readBool(store.value(key));
    if (!v) throw DamagedValue{};
    return *v;
}

void reportDirError(TTrvW* w, const QString& text, const QString& dir) {
    platform::Prompter::instance().message(QString(), text + QStringLiteral(". ") + dir);
    w->_log(trelvan::kLogInfo, text + QStringLiteral(": ") + dir);
}
}  // namespace

QString trelvan::dataFolderPath() {
    return QDir::cleanPath(platform::localAppDataDir() + u'/' +
                           QString::fromUtf16(trelvan::kApplicationName)) +
           u'/';
}

void TTrvW::_initConfigFile() {
    configDir_ = trelvan::dataFolderPath();
    // The folder holds the account and the proxy credentials: owner-only, also when it exists.
    if (!platform::makePrivateDir(configDir_) && !QDir(configDir_).exists())
        reportDirError(this, i18n::tr(frmtest::error_creando_el_archivo_de_configuracion),
                       configDir_);
    iniProps_.setFileName(configDir_ + QString::fromUtf16(trelvan::kConfigFileName));
    iniProps_.setActive(true);
    updatesDir_ = configDir_ + QStringLiteral("_nv");
    if (!platform::makePrivateDir(updatesDir_) && !QDir(updatesDir_).exists())
        reportDirError(this, i18n::tr(frmtest::error_creando_el_directorio_para_actualizaciones),
                       updatesDir_);
}

void TTrvW::loadStore() {
    iniProps_.load();
    const ConfigStore::Placement p = iniProps_.placement();
    if (p.left && p.top) move(*p.left, *p.top);
    if (p.state == u"wsMinimized") setWindowState(windowState() | Qt::WindowMinimized);
}

void TTrvW::_readPrefs() {
    state_.baseUrl = trelvan::builtInAppUrl();
    state_.webUrl = trelvan::builtInWebUrl();
    if (!prefsW_) return;
    bool minimize = false;
    try {
        const bool p = boolKey(iniProps_, ConfigKey::LinkDevice);
        prefsW_->pr_savepass->setChecked(p);
        state_.deviceId = iniProps_.value(ConfigKey::DeviceId);
        prefsW_->pr_email->setText(iniProps_.value(ConfigKey::Email));
        prefsW_->proxy_user->setText(iniProps_.value(ConfigKey::ProxyUser));
        QString proxyPass = trelvan::DecryptText(iniProps_.value(ConfigKey::ProxyPassword));
        if (proxyPass.size() < 20) proxyPass = proxyPass.leftJustified(20, u' ');
        prefsW_->proxy_password->setText(proxyPass);
        if (!p) prefsW_->pr_pass->clear();
        state_.balloonPending = boolKey(iniProps_, ConfigKey::BalloonPending);
        const QString u = iniProps_.value(ConfigKey::AppUrl);
        if (u.startsWith(u"http")) state_.baseUrl = u;
        // The optional web-host key follows the same rule.
        state_.webUrl = webBaseUrl();
        prefsW_->chkNewversion->setChecked(boolKey(iniProps_, ConfigKey::CheckUpdates));
        state_.lf = iniProps_.value(ConfigKey::TargetFolder);
        state_.fsel = iniProps_.value(ConfigKey::ChosenFolder);
        minimize = boolKey(iniProps_, ConfigKey::Minimized);
        prefsW_->chkAES->setChecked(boolKey(iniProps_, ConfigKey::Aes));
        prefsW_->txtAESpassword->setText(iniProps_.value(ConfigKey::AesPassword));
    } catch (const DamagedValue&) {
        // A damaged value ends the reading: what was read stays, the rest keeps its value.
    }
    prefsW_->setAppBaseUrl(state_.baseUrl);
    prefsW_->setWebBaseUrl(state_.webUrl);
    // From now on the windows hold the stored values, and saving writes them back. Hiding to
    // the tray saves, so it comes after every value has been read.
    prefsRead_ = true;
    if (minimize) _minimizeApp();
}

bool TTrvW::storedMinimized() const {
    return (windowState() & Qt::WindowMinimized) && !minimizedByButton_;
}

void TTrvW::_savePrefs() {
    // Before _readPrefs the windows hold their defaults, not the stored values: saving them
    // would overwrite the account, the proxy and the folder choice.
    if (!prefsW_ || !prefsRead_) return;
    ConfigStore& s = iniProps_;
    s.setValue(ConfigKey::LongFiller, ConfigStore::hexFiller(99));
    s.setValue(ConfigKey::LinkDevice, ConfigStore::boolText(prefsW_->pr_savepass->isChecked()));
    s.setValue(ConfigKey::Email, prefs::trimmedText(prefsW_->pr_email->text()));
    s.setValue(ConfigKey::ProxyUser, prefs::trimmedText(prefsW_->proxy_user->text()));
    s.setValue(ConfigKey::ProxyPassword,
               trelvan::EncryptText(prefs::trimmedText(prefsW_->proxy_password->text())));
    s.setValue(ConfigKey::BalloonPending, QStringLiteral("0"));
    s.setValue(ConfigKey::CheckUpdates, ConfigStore::boolText(prefsW_->chkNewversion->isChecked()));
    s.setValue(ConfigKey::Minimized, ConfigStore::boolText(storedMinimized()));
    s.setValue(ConfigKey::ShortFiller, ConfigStore::hexFiller(20));
    s.setValue(ConfigKey::TargetFolder, state_.lf);
    s.setValue(ConfigKey::ChosenFolder, state_.fsel);
    s.setValue(ConfigKey::Aes, ConfigStore::boolText(prefsW_->chkAES->isChecked()));
    s.setValue(ConfigKey::AesPassword, prefs::trimmedText(prefsW_->txtAESpassword->text()));
    ConfigStore::Placement place;
    place.left = x();
    place.top = y();
    place.state = storedMinimized()                       ? QStringLiteral("wsMinimized")
                  : (windowState() & Qt::WindowMaximized) ? QStringLiteral("wsMaximized")
                                                          : QStringLiteral("wsNormal");
    s.setPlacement(place);
    QString error;
    if (!s.save(&error) && !error.isEmpty()) logFileNotSaved(s.fileName(), error);
}

void TTrvW::_setUnlinkBtn() {
    prefsW_->_setBtnUnlinkActive(
        prefs::unlinkMarker(state_.deviceLinked, QString::fromUtf8(machine::_getCN())));
}

void TTrvW::btnPrefsClick() {
    if (!prefsW_) return;
    _setUnlinkBtn();
    prefsW_->_setVersion(trelvan::programBuild());
    // Whether the session starts the program lives in the autostart folder, not in the store.
    const bool autostartOn = trelvan::autostart::isOn();
    prefsW_->chkAutostart->setChecked(autostartOn);
    prefsW_->exec();
    // What to do now is decided from the dialog's state as it closed (prefs::closeActions).
    const prefs::CloseActions actions = prefs::closeActions(prefsW_->outcome(), state_.sessionOpen);
    state_.deviceLinked = actions.deviceLinked;
    if (!actions.savePrefs) return;
    if (prefsW_->chkAutostart->isChecked() != autostartOn &&
        !trelvan::autostart::setOn(prefsW_->chkAutostart->isChecked())) {
        platform::Prompter::instance().message(
            QString::fromUtf16(trelvan::kApplicationName),
            i18n::tr(frmtest::no_se_pudo_cambiar_el_inicio_con_la_sesion) + trelvan::kCR +
                trelvan::autostart::entryPath(),
            platform::Icon::Error);
    }
    if (actions.clearDeviceId) {
        state_.deviceId = QStringLiteral("0");
        iniProps_.setValue(ConfigKey::DeviceId, state_.deviceId);
    }
    _savePrefs();
    switch (actions.connect) {
        case prefs::Connect::Nothing:
            break;
        case prefs::Connect::NoAccount:
            _status_noaccount();
            break;
        case prefs::Connect::Register:
            _registerApp();
            break;
        case prefs::Connect::Login:
            _login();
            break;
    }
}
