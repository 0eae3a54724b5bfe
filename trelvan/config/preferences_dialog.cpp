#include "preferences_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

TprefsW::TprefsW(QWidget* parent) : QDialog(parent) {
    pr_email = new QLineEdit(this);
    pr_pass = new QLineEdit(this);
    pr_pass->setEchoMode(QLineEdit::Password);
    pr_savepass = new QCheckBox(this);
    pr_savepass->setChecked(true);
    proxy_user = new QLineEdit(this);
    proxy_password = new QLineEdit(this);
    proxy_password->setEchoMode(QLineEdit::Password);
    chkNewversion = new QCheckBox(this);
    chkNewversion->setChecked(true);
    chkAES = new QCheckBox(this);
    txtAESpassword = new QLineEdit(this);
    txtHisto = new QPlainTextEdit(this);
    Memo1 = new QPlainTextEdit(this);
    Memo2 = new QPlainTextEdit(this);
}
