/*
 * Builds the preferences window in code and reacts to its controls: a list on the left switches
 * the pages of a tab widget whose tabs are hidden, and a footer holds the closing buttons. The
 * constructor makes the shared input controls first, then the pages that lay them out, then sets
 * the texts by object name and connects the signals. The user's choices stay in the controls and
 * in the linked and accepted flags until outcome() gathers them. The help text arrives later
 * through the fetch object, and helpFetched tells listeners how that ended.
 */
#include "preferences_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/config/preferences_help_fetch.h"
#include "trelvan/config/preferences_selector.h"
#include "trelvan/config/preferences_texts.h"
#include "trelvan/config/preferences_window_texts.h"

namespace {

constexpr int dialogWidth = 616;
constexpr int dialogHeight = 397;

// Hands back the pointer with its own type, so that it can wrap a new expression. The names matter
// at run time: applyWindowTexts and the findChild calls look widgets up by them.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name) { return named(new QLabel(parent), name); }

QLabel* wrappingLabel(QWidget* parent, const char* name) {
    QLabel* l = label(parent, name);
    l->setWordWrap(true);
    return l;
}

QPlainTextEdit* logMemo(QPlainTextEdit* memo) {
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return memo;
}

}  // namespace

TprefsW::TprefsW(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("prefsW"));
    // CustomizeWindowHint switches off the default title bar set, so only the hints listed here
    // apply.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(dialogWidth, dialogHeight);
    setModal(true);

    // Live-store controls first: they exist whatever page builds them into its layout.
    pr_email = named(new QLineEdit(this), "pr_email");
    pr_pass = named(new QLineEdit(this), "pr_pass");
    pr_pass->setEchoMode(QLineEdit::Password);
    pr_savepass = named(new QCheckBox(this), "pr_savepass");
    pr_savepass->setChecked(true);
    // Stays hidden until _setLinked(false) shows it; outcome() reads its check mark either way.
    pr_savepass->setVisible(false);
    proxy_user = named(new QLineEdit(this), "proxy_user");
    proxy_password = named(new QLineEdit(this), "proxy_password");
    proxy_password->setEchoMode(QLineEdit::Password);
    chkNewversion = named(new QCheckBox(this), "chkNewversion");
    chkNewversion->setChecked(true);
    chkAutostart = named(new QCheckBox(this), "chkAutostart");
    chkAES = named(new QCheckBox(this), "chkAES");
    txtAESpassword = named(new QLineEdit(this), "txtAESpassword");
    // Matches the unchecked chkAES by hand, because toggled fires only when the state changes.
    txtAESpassword->setEnabled(false);
    txtHisto = logMemo(named(new QPlainTextEdit(this), "txtHisto"));
    Memo1 = logMemo(named(new QPlainTextEdit(this), "Memo1"));
    Memo2 = logMemo(named(new QPlainTextEdit(this), "Memo2"));

    // Page selector.
    ListBox1 = named(new QListWidget(this), "ListBox1");
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // freed.
    ListBox1->setItemDelegate(new prefs::SelectorDelegate(ListBox1));
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setFocusPolicy(Qt::StrongFocus);
    // The frame takes room on both sides: with a frame 1 pixel wide the list is 2 pixels wider
    // than an entry.
    ListBox1->setFixedWidth(prefs::SelectorDelegate::entryWidth + 2 * ListBox1->frameWidth());
    // The order must follow that of the pages added below, since ListBox1SelectionChange uses the
    // row as the page index.
    const std::pair<i18n::Text, const char*> entries[] = {
        {preferencesdialog::mi_cuenta, ":/prefs/cuenta.svg"},
        {preferencesdialog::seguridad, ":/prefs/seguridad.svg"},
        {preferencesdialog::historico, ":/prefs/historico.svg"},
        {preferencesdialog::ayuda, ":/prefs/ayuda.svg"},
    };
    for (const auto& [text, picture] : entries) {
        auto* item = new QListWidgetItem(i18n::tr(text), ListBox1);
        const QString path = QString::fromLatin1(picture);
        // Without the picture the entry still appears, with its text alone.
        if (QFile::exists(path)) item->setIcon(QIcon(path));
    }

    // Pages, in the order of the design; the tabs stay hidden.
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    // The pages are made without a parent; addTab gives them one and with it their owner.
    PageControl1->addTab(buildAccountPage(), QString());
    PageControl1->addTab(buildSecurityPage(), QString());
    PageControl1->addTab(buildHistoryPage(), QString());
    PageControl1->addTab(buildHelpPage(), QString());
    // Must stay the last page: lblFooterDblClick finds it by count() - 1, and the selector's rows
    // 0 to 3 do not reach its index 4.
    PageControl1->addTab(buildDebugPage(), QString());
    PageControl1->tabBar()->hide();
    PageControl1->setDocumentMode(false);

    // Footer.
    lblFooter = label(this, "lblFooter");
    lblFooter->setForegroundRole(QPalette::PlaceholderText);
    // QLabel has no double-click signal, so the window watches the label's events in eventFilter.
    lblFooter->installEventFilter(this);
    btnOK = named(new QPushButton(this), "btnOK");
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel = named(new QPushButton(this), "btnCancel");
    // A button with autoDefault becomes the default one when it gets the focus; switching it off
    // here and on the page buttons keeps Enter with btnOK.
    btnCancel->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(ListBox1);
    top->addWidget(PageControl1, 1);
    auto* footer = new QHBoxLayout;
    footer->addWidget(lblFooter, 1);
    footer->addWidget(btnOK);
    footer->addWidget(btnCancel);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(8);
    root->addLayout(top, 1);
    root->addLayout(footer);

    // Has to run after all the pages are built, as it passes over components it cannot find.
    applyWindowTexts();

    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TprefsW::ListBox1SelectionChange);
    connect(btnOK, &QPushButton::clicked, this, &TprefsW::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TprefsW::btnCancelClick);
    connect(btnUnlink, &QPushButton::clicked, this, &TprefsW::btnUnlinkClick);
    // Button1 and btnHelp have no member pointers, so they are found by object name; renaming one
    // of them breaks its connection at run time, not at compile time.
    connect(findChild<QPushButton*>(QStringLiteral("Button1")), &QPushButton::clicked, this,
            &TprefsW::Button1Click);
    connect(findChild<QPushButton*>(QStringLiteral("btnHelp")), &QPushButton::clicked, this,
            &TprefsW::btnHelpClick);
    connect(chkAES, &QCheckBox::toggled, this, &TprefsW::chkAESChange);

    // Set-up of the window: the selector starts on its first entry, and so does the page.
    {
        // Keeps the selection slot from running here; the block ends with the braces, so later
        // choices do reach it.
        const QSignalBlocker block(ListBox1);
        ListBox1->setCurrentRow(0);
    }
    PageControl1->setCurrentIndex(0);

    helpFetch = new prefs::HelpTextFetch(this);
    connect(helpFetch, &prefs::HelpTextFetch::completed, this, [this](int, const QString& text) {
        lblHelpURL->setText(text);
        Q_EMIT helpFetched(true);
    });
    // On failure the label keeps the text it had, and only the signal tells listeners.
    connect(helpFetch, &prefs::HelpTextFetch::failed, this,
            [this](const QString&) { Q_EMIT helpFetched(false); });
}

TprefsW::~TprefsW() = default;

// Needs pr_email, pr_pass, pr_savepass and the two check boxes to exist already. They were made as
// children of the window, and adding them to a layout here moves them into their group box.
QWidget* TprefsW::buildAccountPage() {
    auto* page = named(new QWidget, "TabSheet2");

    auto* account = named(new QGroupBox(page), "GroupBox1");
    lblPassword = label(account, "lblPassword");
    lblUnlink = wrappingLabel(account, "lblUnlink");
    lblUnlink->setVisible(false);
    btnUnlink = named(new QPushButton(account), "btnUnlink");
    btnUnlink->setAutoDefault(false);
    btnUnlink->setVisible(false);
    auto* grid = new QGridLayout(account);
    grid->addWidget(label(account, "Label1"), 0, 0);
    grid->addWidget(pr_email, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(pr_pass, 1, 1);
    grid->addWidget(pr_savepass, 2, 1);
    // The unlink rows and the password rows are shown in turn by _setLinked; hidden widgets take
    // no room in the grid, so the group shows no gaps.
    grid->addWidget(lblUnlink, 3, 0, 1, 2);
    grid->addWidget(btnUnlink, 4, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    auto* signup = named(new QGroupBox(page), "GroupBox3");
    auto* button1 = named(new QPushButton(signup), "Button1");
    button1->setAutoDefault(false);
    auto* signupRow = new QHBoxLayout(signup);
    signupRow->addWidget(label(signup, "Label2"), 1);
    signupRow->addWidget(button1);

    auto* version = named(new QGroupBox(page), "GroupBox4");
    lblVersion = label(version, "lblVersion");
    auto* versionColumn = new QVBoxLayout(version);
    auto* versionRow = new QHBoxLayout;
    versionColumn->addLayout(versionRow);
    versionRow->addWidget(chkNewversion, 1);
    versionRow->addWidget(lblVersion);
    versionColumn->addWidget(chkAutostart);

    auto* column = new QVBoxLayout(page);
    column->addWidget(account);
    column->addWidget(signup);
    column->addWidget(version);
    column->addStretch(1);
    return page;
}

QWidget* TprefsW::buildSecurityPage() {
    auto* page = named(new QWidget, "TabSheet3");

    auto* proxy = named(new QGroupBox(page), "GroupBox5");
    auto* grid = new QGridLayout(proxy);
    grid->addWidget(label(proxy, "Label3"), 0, 0);
    grid->addWidget(proxy_user, 0, 1);
    grid->addWidget(label(proxy, "Label4"), 1, 0);
    grid->addWidget(proxy_password, 1, 1);
    grid->setColumnStretch(1, 1);

    // Additional encryption: hidden and disabled, so never usable; its values are still
    // loaded and saved by the configuration store.
    auto* aes = named(new QGroupBox(page), "GroupBox2");
    lblAES = label(aes, "lblAES");
    lblAES->setEnabled(false);
    auto* aesGrid = new QGridLayout(aes);
    aesGrid->addWidget(chkAES, 0, 0, 1, 2);
    aesGrid->addWidget(lblAES, 1, 0);
    aesGrid->addWidget(txtAESpassword, 1, 1);
    aesGrid->addWidget(wrappingLabel(aes, "Label5"), 2, 0, 1, 2);
    aesGrid->setColumnStretch(1, 1);
    aes->setVisible(false);
    // A disabled group keeps its children disabled, even when chkAESChange enables the label and
    // the field.
    aes->setEnabled(false);

    auto* column = new QVBoxLayout(page);
    column->addWidget(proxy);
    column->addWidget(aes);
    column->addStretch(1);
    return page;
}

QWidget* TprefsW::buildHistoryPage() {
    auto* page = named(new QWidget, "TabSheet4");
    auto* column = new QVBoxLayout(page);
    column->addWidget(label(page, "Label6"));
    // The stretch gives the memo all the height that the label above leaves.
    column->addWidget(txtHisto, 1);
    return page;
}

QWidget* TprefsW::buildHelpPage() {
    auto* page = named(new QWidget, "TabSheet5");
    // The help text comes from the network: shown as plain text only (never markup that could
    // load resources), scrolled when it is longer than the page.
    lblHelpURL = wrappingLabel(page, "lblHelpURL");
    lblHelpURL->setTextFormat(Qt::PlainText);
    lblHelpURL->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblHelpURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = named(new QScrollArea(page), "HelpScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes over the label as its child. Being resizable, it fits the label to the
    // width of the view, so long text wraps and scrolls only downwards.
    scroll->setWidget(lblHelpURL);
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::NoRole);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches the background fill of its widget on.
    lblHelpURL->setAutoFillBackground(false);

    auto* btnHelp = named(new QPushButton(page), "btnHelp");
    btnHelp->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnHelp);
    auto* column = new QVBoxLayout(page);
    column->addWidget(scroll, 1);
    column->addLayout(row);
    return page;
}

QWidget* TprefsW::buildDebugPage() {
    auto* page = named(new QWidget, "TabSheet1");
    Memo1->setFixedHeight(215);
    Memo2->setFixedHeight(66);
    auto* column = new QVBoxLayout(page);
    column->addWidget(label(page, "Label7"));
    column->addWidget(Memo1);
    column->addWidget(Memo2);
    // Both memos have fixed heights, so this stretch takes up what is left and keeps them at the
    // top.
    column->addStretch(1);
    return page;
}

// Walks the text table and finds the widget for each entry by object name. The property only
// separates hints from the rest; for other entries the widget's type decides whether the text
// becomes a title or a caption.
void TprefsW::applyWindowTexts() {
    for (const prefs::WindowText& t : prefs::windowTexts) {
        const QString text = i18n::formText(prefs::formClass, t.component, t.property, t.builtin);
        // findChild searches children only, so the window's own name is compared first.
        QWidget* w = objectName() == QLatin1String(t.component)
                         ? this
                         : findChild<QWidget*>(QString::fromLatin1(t.component));
        if (!w) continue;
        // Tested before the widget types because a tooltip can go on any of them.
        if (qstrcmp(t.property, "Hint") == 0) {
            w->setToolTip(text);
        } else if (w == this) {
            setWindowTitle(text);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            box->setTitle(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // QAbstractButton covers the check boxes as well as the push buttons.
            button->setText(text);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(text);
        }
    }
}

// Gives an invalid address when the base is not yet set or is not http or https, and callers must
// check for that. The same holds for the two addresses below.
QUrl TprefsW::signupAddress() const {
    return prefs::serviceAddress(appBaseUrl_, i18n::tr(preferencesdialog::velmora_signup_url));
}

QUrl TprefsW::toolsAddress() const {
    return prefs::serviceAddress(webBaseUrl_, i18n::tr(preferencesdialog::velmora_tools));
}

QUrl TprefsW::helpAddress() const {
    return prefs::serviceAddress(webBaseUrl_, i18n::tr(preferencesdialog::velmora_help_detail));
}

QString TprefsW::_getUsername() const { return prefs::trimmedText(pr_email->text()); }

QString TprefsW::_getPassword() const { return prefs::trimmedText(pr_pass->text()); }

// Takes the marker that unlinkMarker makes: "*" means not linked, and any other text, such as a
// computer name, means linked.
void TprefsW::_setBtnUnlinkActive(const QString& marker) { _setLinked(marker != u"*"); }

// Switches the account group between its two states. When linked, the e-mail stays visible but
// locked, the password rows disappear and the unlink rows take their place. Field contents are
// left alone, and the flag set at the end is what outcome() reports.
void TprefsW::_setLinked(bool isLinked) {
    pr_email->setEnabled(!isLinked);
    pr_pass->setVisible(!isLinked);
    lblPassword->setVisible(!isLinked);
    pr_savepass->setVisible(!isLinked);
    lblUnlink->setVisible(isLinked);
    btnUnlink->setEnabled(isLinked);
    btnUnlink->setVisible(isLinked);
    linked = isLinked;
}

void TprefsW::_setVersion(const QString& build) { lblVersion->setText(u'v' + build); }

void TprefsW::_fillHelp() {
    const QUrl url = helpAddress();
    if (!url.isValid()) {
        // The failure is signalled before this method returns, so a listener has to be connected
        // before the call.
        Q_EMIT helpFetched(false);
        return;
    }
    helpFetch->start(url);
}

prefs::DialogOutcome TprefsW::outcome() const {
    prefs::DialogOutcome o;
    // Only the two footer buttons set this flag; closing from the title bar leaves it as it was.
    o.accepted = accepted;
    o.linked = linked;
    o.username = _getUsername();
    o.password = _getPassword();
    o.savePass = pr_savepass->isChecked();
    return o;
}

int TprefsW::currentPage() const { return PageControl1->currentIndex(); }

void TprefsW::ListBox1SelectionChange() {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // lblFooterDblClick clears the selection, which also leads here; returning leaves the page to
    // that method.
    if (selected.isEmpty()) return;
    const int i = ListBox1->row(selected.first());
    // Rows 0 to 3 map straight to the first four pages; the limit keeps the debug page out of the
    // list's reach.
    if (i <= 3) PageControl1->setCurrentIndex(i);
}

void TprefsW::btnOKClick() {
    // Set before accept(), so that anything reacting to the dialog's end already sees the new
    // value in outcome().
    accepted = true;
    accept();
}

void TprefsW::btnCancelClick() {
    accepted = false;
    reject();
}

void TprefsW::btnUnlinkClick() {
    const QString text =
        i18n::tr(preferencesdialog::desea_desconectar_el_programa_velmora) + QStringLiteral("\n(") +
        i18n::tr(preferencesdialog::debera_volver_a_introducir_nombre_y_contrasena) + u')';
    // Any answer other than Yes, closing the question included, leaves the window unchanged.
    if (platform::Prompter::instance().question(i18n::tr(preferencesdialog::warning), text,
                                                platform::Answer::None,
                                                platform::Icon::Warning) != platform::Answer::Yes)
        return;
    // Only the window changes here. The stored device id comes later: closeActions asks for it to
    // be cleared if the dialog is then accepted.
    _setLinked(false);
    // With the password emptied, accepting without typing a new one leads closeActions to
    // NoAccount.
    pr_pass->clear();
    pr_savepass->setChecked(true);
}

void TprefsW::Button1Click() {
    const QUrl url = signupAddress();
    // An invalid address opens nothing and shows no message.
    if (url.isValid()) platform::Browser::instance().openUrl(url.toString());
}

void TprefsW::btnHelpClick() {
    const QUrl url = toolsAddress();
    if (url.isValid()) platform::Browser::instance().openUrl(url.toString());
}

void TprefsW::chkAESChange() {
    // Reads the box itself, so the result does not depend on how the slot was called.
    const bool on = chkAES->isChecked();
    lblAES->setEnabled(on);
    txtAESpassword->setEnabled(on);
}

void TprefsW::lblFooterDblClick() {
    // The debug page has no selector entry: no entry stays selected while it is shown, so any
    // entry leads back to its page (the current entry stays, so focus selects nothing).
    ListBox1->clearSelection();
    // Comes after the selection is cleared: the slot that clearing triggers finds nothing selected
    // and cannot switch the page back.
    PageControl1->setCurrentIndex(PageControl1->count() - 1);
}

void TprefsW::showEvent(QShowEvent* event) {
    // Centred on the desktop at every opening.
    if (QScreen* s = screen()) {
        // The frame rectangle includes the title bar, and move() also places the frame. On a free
        // area of 1920 by 1040, a frame of 616 by 430 lands at 652, 305.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

bool TprefsW::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblFooter && event->type() == QEvent::MouseButtonDblClick) {
        lblFooterDblClick();
        // Reports the double click as handled; the label's other events go on to the base class.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
