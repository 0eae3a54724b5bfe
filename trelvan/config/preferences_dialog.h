#pragma once
// The preferences window. Its controls are also the live store of the account, the linking
// choice, the proxy credentials and the update option; the main window reads and writes them.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

class TprefsW : public QDialog {
    Q_OBJECT
public:
    explicit TprefsW(QWidget* parent = nullptr);

    // Live store of preferences (loaded and saved by the configuration store).
    QLineEdit* pr_email = nullptr;
    QLineEdit* pr_pass = nullptr;  // masked
    QCheckBox* pr_savepass = nullptr;
    QLineEdit* proxy_user = nullptr;
    QLineEdit* proxy_password = nullptr;  // masked
    QCheckBox* chkNewversion = nullptr;
    QCheckBox* chkAES = nullptr;
    QLineEdit* txtAESpassword = nullptr;
    QPlainTextEdit* txtHisto = nullptr;  // activity log
    QPlainTextEdit* Memo1 = nullptr;     // debug trace (uploads)
    QPlainTextEdit* Memo2 = nullptr;     // debug trace (commands)
};
