/*
 * Lets the user type a new password twice or take a random one from a menu, and enables OK only
 * while both fields hold the same, non-empty text. Text changes, key presses, mouse presses and
 * the show itself lead to editPasswordChange, which works the state out afresh from the two edits:
 * echo mode, status text, buttons and strength bar. The menu only writes into the edits and leaves
 * the rest to the same path. The modified flag of the second edit decides whether a difference is
 * already called an error.
 */
#include "database/ui/password_change_dialog.h"

#include "database/ui/dialog_pictures.h"
#include "foundation/text_helpers.h"
#include "foundation/translation.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int SuggestionCount = 20;
constexpr int CopiedPictureMs = 500;

} // namespace

TfrmPasswordChange::TfrmPasswordChange(QWidget* Parent)
    : TFormWithSizeGrip(Parent)
{
    setObjectName(QStringLiteral("frmPasswordChange"));
    setWindowTitle(_("Change expired password"));
    setMinimumSize(400, 185);
    setMaximumSize(600, 300);

    lblHeading = new QLabel(this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    lblHeading->setWordWrap(true);
    lblHeading->setTextFormat(Qt::PlainText);
    lblHeading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    lblHeading->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lblPassword = new QLabel(_("New password:"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    editPassword = new QLineEdit(this);
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setPlaceholderText(_("Type new password or select a suggestion"));
    lblPassword->setBuddy(editPassword);

    lblRepeatPassword = new QLabel(_("Repeat new password:"), this);
    lblRepeatPassword->setObjectName(QStringLiteral("lblRepeatPassword"));
    editRepeatPassword = new QLineEdit(this);
    editRepeatPassword->setObjectName(QStringLiteral("editRepeatPassword"));
    editRepeatPassword->setEchoMode(QLineEdit::Password);
    editRepeatPassword->setPlaceholderText(_("Retype password"));
    lblRepeatPassword->setBuddy(editRepeatPassword);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    progressbarPasswordStrength = new QProgressBar(this);
    progressbarPasswordStrength->setObjectName(QStringLiteral("progressbarPasswordStrength"));
    progressbarPasswordStrength->setRange(0, 100);
    progressbarPasswordStrength->setTextVisible(false);

    btnOK = new QPushButton(_("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = new QPushButton(_("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take the
    // Enter key away from OK.
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    btnCopyToClipboard = new QPushButton(_("Copy"), this);
    btnCopyToClipboard->setObjectName(QStringLiteral("btnCopyToClipboard"));
    btnCopyToClipboard->setAutoDefault(false);
    btnCopyToClipboard->setIcon(MainImageListIcon(imgCopyToClipboard));
    connect(btnCopyToClipboard, &QPushButton::clicked, this, [this] { btnCopyToClipboardClick(); });

    // The suggestions: one sub-menu per length, filled when it opens.
    popupPassword = new QMenu(this);
    popupPassword->setObjectName(QStringLiteral("popupPassword"));
    for (const char* caption : {"6 characters", "8 characters", "10 characters", "12 characters", "30 characters"}) {
        QMenu* lengthItem = popupPassword->addMenu(_(caption));
        // Keeps the sub-menu from being empty before its first opening; menuPasswordClick then
        // turns this action into the first suggestion.
        lengthItem->addAction(QStringLiteral("dummy"));
        connect(lengthItem, &QMenu::aboutToShow, this, [this, lengthItem] { menuPasswordClick(lengthItem); });
    }
    actPasswordSuggestions = editPassword->addAction(MainImageListIcon(imgPasswordSuggestions), QLineEdit::TrailingPosition);
    actPasswordSuggestions->setObjectName(QStringLiteral("actPasswordSuggestions"));
    actPasswordSuggestions->setToolTip(_("Type new password or select a suggestion"));
    // The menu opens to the left: its own width is taken off, so its right edge lines up with that
    // of the edit.
    connect(actPasswordSuggestions, &QAction::triggered, this,
        [this] { popupPassword->popup(editPassword->mapToGlobal(editPassword->rect().bottomRight()) - QPoint(popupPassword->sizeHint().width(), 0)); });

    for (QLineEdit* edit : {editPassword, editRepeatPassword}) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { editPasswordChange(edit); });
        edit->installEventFilter(this);
    }

    auto* grid = new QGridLayout();
    grid->addWidget(lblPassword, 0, 0);
    grid->addWidget(editPassword, 0, 1);
    grid->addWidget(lblRepeatPassword, 1, 0);
    grid->addWidget(editRepeatPassword, 1, 1);
    grid->addWidget(lblStatus, 2, 0);
    grid->addWidget(progressbarPasswordStrength, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(btnCopyToClipboard);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* main = new QVBoxLayout(this);
    main->addWidget(lblHeading, 1);
    main->addLayout(grid);
    main->addLayout(buttons);
    // Room for the size grip in the bottom right corner.
    const QMargins margins = main->contentsMargins();
    main->setContentsMargins(margins.left(), margins.top(), margins.right() + 8, margins.bottom() + 4);

    resize(456, 187);
}

TModalResult TfrmPasswordChange::ShowModal()
{
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TfrmPasswordChange::showEvent(QShowEvent* Event)
{
    TFormWithSizeGrip::showEvent(Event);
    FormShow();
}

void TfrmPasswordChange::FormShow()
{
    editPasswordChange(editPassword);
}

bool TfrmPasswordChange::eventFilter(QObject* Watched, QEvent* Event)
{
    // The filter sees the event before the edit does, so on a key press the text is still the old
    // one; textChanged brings a second update if the key alters it. The event is only observed
    // here and goes on to the base class.
    if (Watched == editPassword || Watched == editRepeatPassword) {
        auto* edit = static_cast<QLineEdit*>(Watched);
        if (Event->type() == QEvent::KeyPress)
            editPasswordKeyDown(edit);
        else if (Event->type() == QEvent::MouseButtonPress)
            editPasswordChange(edit);
    }
    return TFormWithSizeGrip::eventFilter(Watched, Event);
}

void TfrmPasswordChange::editPasswordChange(QLineEdit* Sender)
{
    // Starts from the locked state, so that the early return for an empty password and the
    // mismatch branch need not disable anything themselves.
    btnOK->setEnabled(false);
    btnCopyToClipboard->setEnabled(false);
    progressbarPasswordStrength->hide();
    // While the first field is being changed, a differing repetition is no error yet. The flag
    // turns true again when the user edits the second field; setText from the menu leaves it
    // false.
    if (Sender == editPassword)
        editRepeatPassword->setModified(false);

    if (editPassword->text().isEmpty()) {
        // In clear while empty, so that the hint text shows.
        editPassword->setEchoMode(QLineEdit::Normal);
        lblStatus->setText(_("Please change your password"));
        return;
    }
    editPassword->setEchoMode(QLineEdit::Password);
    const bool same = editPassword->text() == editRepeatPassword->text();
    // With abc in the first field and an untouched second one, the strength is shown and only OK
    // stays disabled. Typing ab into the second field gives the error, and completing it to abc
    // enables OK.
    if (editRepeatPassword->isModified() && !same) {
        lblStatus->setText(_("Error: Passwords do not match!"));
    } else {
        lblStatus->setText(_("Password strength:"));
        btnOK->setEnabled(same);
        btnCopyToClipboard->setEnabled(true);
        progressbarPasswordStrength->show();
        UpdatePasswordStrength();
    }
}

void TfrmPasswordChange::editPasswordKeyDown(QLineEdit* Sender)
{
    editPasswordChange(Sender);
}

void TfrmPasswordChange::menuPasswordClick(QMenu* LengthItem)
{
    QString digits;
    // The length comes from the digits of the translated caption, so a translation has to keep the
    // number: "12 characters" gives 12.
    for (QChar c : LengthItem->title())
        if (c.isDigit())
            digits += c;
    const int length = digits.toInt();
    QList<QAction*> items = LengthItem->actions();
    for (int i = 0; i < SuggestionCount; ++i) {
        QAction* item;
        // The first opening finds one action and adds 19; later ones find all 20 and give them new
        // passwords.
        if (i < items.size()) {
            item = items.at(i);
        } else {
            item = LengthItem->addAction(QString());
        }
        const QString password = CreateRandomPassword(length);
        // The data holds the password itself. The text is for display only, where a single & would
        // mark a shortcut key: a&b gets the text a&&b but is inserted as a&b.
        item->setData(password);
        item->setText(QString(password).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Reused items keep one connection only.
        item->disconnect(this);
        connect(item, &QAction::triggered, this, [this, item] { menuPasswordInsert(item); });
    }
}

void TfrmPasswordChange::menuPasswordInsert(QAction* Suggestion)
{
    // The first setText runs the check against the old repetition; the second one makes both
    // equal, which enables OK.
    editPassword->setText(Suggestion->data().toString());
    editRepeatPassword->setText(editPassword->text());
}

void TfrmPasswordChange::btnCopyToClipboardClick()
{
    QGuiApplication::clipboard()->setText(editPassword->text());
    const QIcon previous = btnCopyToClipboard->icon();
    btnCopyToClipboard->setIcon(MainImageListIcon(imgDone));
    btnCopyToClipboard->repaint();
    QPointer<QPushButton> button = btnCopyToClipboard;
    // With the dialog as context the timer is dropped when the dialog is destroyed.
    QTimer::singleShot(CopiedPictureMs, this, [button, previous] {
        if (button)
            button->setIcon(previous);
    });
}

int TfrmPasswordChange::PasswordStrength(const QString& Password)
{
    // Whole code points, so a character outside the basic plane counts once and not as two
    // surrogates.
    const QList<uint> codes = Password.toUcs4();
    long long sum = 0;
    for (qsizetype i = 1; i < codes.size(); ++i)
        sum += std::llabs(static_cast<long long>(codes.at(i)) - static_cast<long long>(codes.at(i - 1)));
    // For aZ9 the codes 97, 90 and 57 differ by 7 and 33, so the total is 40 + 30 = 70 and the
    // strength 14. A total of 33 gives (66 + 5) / 10 = 7, which is 6.6 rounded.
    const long long total = sum + 10LL * codes.size();
    // total / 5 is never exactly halfway between two whole numbers.
    return static_cast<int>(std::min<long long>((total * 2 + 5) / 10, INT32_MAX));
}

void TfrmPasswordChange::UpdatePasswordStrength()
{
    const int maximum = progressbarPasswordStrength->maximum();
    // Wide enough for any strength: a long password of far apart characters rates in the millions.
    const long long position = static_cast<long long>(PasswordStrength(editPassword->text())) * maximum / 100;
    progressbarPasswordStrength->setValue(static_cast<int>(std::min<long long>(position, maximum)));
    // With the range 0 to 100 the position equals the strength: aZ9 gives 14 and red, aZ9aZ9 gives
    // 36 and yellow, and 51 to 100 is green.
    if (position < 21)
        SetStrengthState(pbsError);
    else if (position <= 50)
        SetStrengthState(pbsPaused);
    else if (position <= 100)
        SetStrengthState(pbsNormal);
    // Above 100 the bar is full and keeps its state.
}

void TfrmPasswordChange::SetStrengthState(TStrengthState State)
{
    FStrengthState = State;
    QPalette pal = progressbarPasswordStrength->palette();
    switch (State) {
    case pbsError:
        pal.setColor(QPalette::Highlight, QColor(0xd0, 0x20, 0x20));
        break;
    case pbsPaused:
        pal.setColor(QPalette::Highlight, QColor(0xe0, 0xc0, 0x00));
        break;
    case pbsNormal:
        pal.setColor(QPalette::Highlight, QColor(0x20, 0xa0, 0x20));
        break;
    }
    progressbarPasswordStrength->setPalette(pal);
}
