// The configuration store and the preferences dialog, seen from the main window.

#include "trelvan/main_window.h"

#include "i18n/catalogue.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/prompter.h"
#include "trelvan/autostart.h"
#include "trelvan/config/credential_cipher.h"
#include "trelvan/config/preferences_actions.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/main_texts.h"
#include "trelvan/service/machine_description.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>


namespace {
// A boolean key; throws the failure that ends _readPrefs' guarded block.
struct DamagedValue {};
bool boolKey(const trelvan::ConfigStore& store, const QString& key) {
    const auto v = trelvan::ConfigStore::readBool(store.value(key));
    if (!v) throw DamagedValue{};
    return *v;
}

void reportDirError(TTrvW* w, const QString& text, const QString& dir) {
    platform::Prompt p;
    p.text = text + QStringLiteral(". ") + dir;
    platform::Prompter::instance().ask(p);
    w->_log(QStringLiteral("I"), text + QStringLiteral(": ") + dir);
}
}  // namespace

void TTrvW::_initConfigFile() {
    configDir_ = QDir::cleanPath(platform::localAppDataDir() + u'/' +
                                 QString::fromUtf16(trelvan::kApplicationName)) + u'/';
    // The folder holds the account and the proxy credentials: owner-only, also when it exists.
    if (!platform::makePrivateDir(configDir_) && !QDir(configDir_).exists())
        reportDirError(this, i18n::tr(frmtest::error_creando_el_archivo_de_configuracion), configDir_);
    iniProps_.setFileName(configDir_ + QString::fromUtf16(trelvan::kConfigFileName));
    iniProps_.setActive(true);
    updatesDir_ = configDir_ + QStringLiteral("_nv");
    if (!platform::makePrivateDir(updatesDir_) && !QDir(updatesDir_).exists())
        reportDirError(this, i18n::tr(frmtest::error_creando_el_directorio_para_actualizaciones), updatesDir_);
}

void TTrvW::loadStore() {
    iniProps_.load();
    const trelvan::ConfigStore::Placement p = iniProps_.placement();
    if (p.left && p.top) move(*p.left, *p.top);
    if (p.state == u"wsMinimized") setWindowState(windowState() | Qt::WindowMinimized);
}

void TTrvW::_readPrefs() {
    baseUrl = trelvan::builtInAppUrl();
    webUrl = trelvan::builtInWebUrl();
    if (!prefsW_) return;
    bool minimize = false;
    try {
        const bool p = boolKey(iniProps_, QStringLiteral("p"));
        prefsW_->pr_savepass->setChecked(p);
        deviceId = iniProps_.value(QStringLiteral("t"));
        prefsW_->pr_email->setText(iniProps_.value(QStringLiteral("m")));
        prefsW_->proxy_user->setText(iniProps_.value(QStringLiteral("prxusr")));
        QString proxyPass = trelvan::DecryptText(iniProps_.value(QStringLiteral("prxpss")));
        if (proxyPass.size() < 20) proxyPass = proxyPass.leftJustified(20, u' ');
        prefsW_->proxy_password->setText(proxyPass);
        if (!p) prefsW_->pr_pass->clear();
        balloonPending = boolKey(iniProps_, QStringLiteral("f"));
        const QString u = iniProps_.value(QStringLiteral("u"));
        if (u.startsWith(u"http")) baseUrl = u;
        // The optional web-host key follows the same rule.
        webUrl = webBaseUrl();
        prefsW_->chkNewversion->setChecked(boolKey(iniProps_, QStringLiteral("v")));
        lf = iniProps_.value(QStringLiteral("lf"));
        fsel = iniProps_.value(QStringLiteral("fsel"));
        minimize = boolKey(iniProps_, QStringLiteral("mn"));
        prefsW_->chkAES->setChecked(boolKey(iniProps_, QStringLiteral("c")));
        prefsW_->txtAESpassword->setText(iniProps_.value(QStringLiteral("ch")));
    } catch (const DamagedValue&) {
        // A damaged value ends the reading: what was read stays, the rest keeps its value.
    }
    prefsW_->setAppBaseUrl(baseUrl);
    prefsW_->setWebBaseUrl(webUrl);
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
    trelvan::ConfigStore& s = iniProps_;
    s.setValue(QStringLiteral("g"), trelvan::ConfigStore::hexFiller(99));
    s.setValue(QStringLiteral("p"), trelvan::ConfigStore::boolText(prefsW_->pr_savepass->isChecked()));
    s.setValue(QStringLiteral("m"), prefs::trimmedText(prefsW_->pr_email->text()));
    s.setValue(QStringLiteral("prxusr"), prefs::trimmedText(prefsW_->proxy_user->text()));
    s.setValue(QStringLiteral("prxpss"), trelvan::EncryptText(prefs::trimmedText(prefsW_->proxy_password->text())));
    s.setValue(QStringLiteral("f"), QStringLiteral("0"));
    s.setValue(QStringLiteral("v"), trelvan::ConfigStore::boolText(prefsW_->chkNewversion->isChecked()));
    s.setValue(QStringLiteral("mn"), trelvan::ConfigStore::boolText(storedMinimized()));
    s.setValue(QStringLiteral("x"), trelvan::ConfigStore::hexFiller(20));
    s.setValue(QStringLiteral("lf"), lf);
    s.setValue(QStringLiteral("fsel"), fsel);
    s.setValue(QStringLiteral("c"), trelvan::ConfigStore::boolText(prefsW_->chkAES->isChecked()));
    s.setValue(QStringLiteral("ch"), prefs::trimmedText(prefsW_->txtAESpassword->text()));
    trelvan::ConfigStore::Placement place;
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
    prefsW_->_setBtnUnlinkActive(deviceLinked ? QString::fromUtf8(machine::_getCN()) : QStringLiteral("*"));
}

void TTrvW::btnPrefsClick() {
    if (!prefsW_) return;
    _setUnlinkBtn();
    prefsW_->_setVersion(trelvan::programBuild());
    // Whether the session starts the program lives in the autostart folder, not in the store.
    const bool autostartOn = trelvan::autostart::isOn();
    prefsW_->chkAutostart->setChecked(autostartOn);
    prefsW_->exec();
    deviceLinked = prefsW_->isLinked();
    if (!prefsW_->isAccepted()) return;
    if (prefsW_->chkAutostart->isChecked() != autostartOn &&
        !trelvan::autostart::setOn(prefsW_->chkAutostart->isChecked())) {
        platform::Prompt p;
        p.caption = QString::fromUtf16(trelvan::kApplicationName);
        p.text = i18n::tr(frmtest::no_se_pudo_cambiar_el_inicio_con_la_sesion) + QStringLiteral("\r\n") +
                 trelvan::autostart::entryPath();
        p.icon = platform::Icon::Error;
        platform::Prompter::instance().ask(p);
    }
    if (!deviceLinked) {
        deviceId = QStringLiteral("0");
        iniProps_.setValue(QStringLiteral("t"), QStringLiteral("0"));
    }
    _savePrefs();
    if (sessionOpen && prefsW_->isLinked()) return;
    if (prefsW_->_getUsername().isEmpty() || prefsW_->_getPassword().isEmpty())
        _status_noaccount();
    else if (prefsW_->pr_savepass->isChecked())
        _registerApp();
    else
        _login();
}
