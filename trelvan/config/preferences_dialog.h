#pragma once
// The preferences window. Its controls are also the live store of the account, the linking
// choice, the proxy credentials and the update option; the main window reads and writes them.
//
// Pages: 0 "Mi Cuenta", 1 "Seguridad", 2 "Histórico", 3 "Ayuda", 4 the debug page (reached only
// by a double click on the footer text). The main window, before each opening, calls
// _setBtnUnlinkActive and _setVersion, then exec(), then reads outcome().

#include <QDialog>

#include "trelvan/config/preferences_actions.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace prefs {
class HelpTextFetch;
}

class TprefsW : public QDialog {
    Q_OBJECT
public:
    explicit TprefsW(QWidget* parent = nullptr);
    ~TprefsW() override;

    // Live store of preferences (loaded and saved by the configuration store).
    QLineEdit* pr_email = nullptr;
    QLineEdit* pr_pass = nullptr;  // masked
    QCheckBox* pr_savepass = nullptr;
    QLineEdit* proxy_user = nullptr;
    QLineEdit* proxy_password = nullptr;  // masked
    QCheckBox* chkNewversion = nullptr;
    QCheckBox* chkAutostart = nullptr;  // start with the desktop session (not in the store)
    QCheckBox* chkAES = nullptr;
    QLineEdit* txtAESpassword = nullptr;
    QPlainTextEdit* txtHisto = nullptr;  // activity log
    QPlainTextEdit* Memo1 = nullptr;     // debug trace (uploads)
    QPlainTextEdit* Memo2 = nullptr;     // debug trace (commands)

    // Base address of the service's application host (ends in "/es/") and of its web host (no
    // trailing slash). The sign-up page, the tools page and the help text live there.
    void setAppBaseUrl(const QString& url) { appBaseUrl_ = url; }
    void setWebBaseUrl(const QString& url) { webBaseUrl_ = url; }
    QUrl signupAddress() const;
    QUrl toolsAddress() const;
    QUrl helpAddress() const;

    QString _getUsername() const;  // pr_email, trimmed
    QString _getPassword() const;  // pr_pass, trimmed
    // Linked unless marker is "*".
    void _setBtnUnlinkActive(const QString& marker);
    void _setLinked(bool linked);
    void _setVersion(const QString& build);
    // Starts fetching the help text from the web host; the answer replaces the text of the
    // "Ayuda" page when it arrives. Returns at once.
    void _fillHelp();

    // State handed back to the main window when the dialog closes.
    bool isAccepted() const { return accepted; }  // "Aceptar"; unchanged by the title bar
    bool isLinked() const { return linked; }
    prefs::DialogOutcome outcome() const;

    // The page shown (0-4).
    int currentPage() const;

public Q_SLOTS:
    void ListBox1SelectionChange();
    void btnOKClick();
    void btnCancelClick();
    void btnUnlinkClick();
    void Button1Click();  // sign-up page
    void btnHelpClick();  // tools page
    void chkAESChange();
    void lblFooterDblClick();

Q_SIGNALS:
    // The help text request ended: replaced tells whether its answer replaced the text.
    void helpFetched(bool replaced);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildAccountPage();
    QWidget* buildSecurityPage();
    QWidget* buildHistoryPage();
    QWidget* buildHelpPage();
    QWidget* buildDebugPage();
    void applyWindowTexts();

    QListWidget* ListBox1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* lblUnlink = nullptr;
    QPushButton* btnUnlink = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblAES = nullptr;
    QLabel* lblHelpURL = nullptr;
    QLabel* lblFooter = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    prefs::HelpTextFetch* helpFetch = nullptr;

    bool accepted = false;
    bool linked = false;
    QString appBaseUrl_;
    QString webBaseUrl_;
};
