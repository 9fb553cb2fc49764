#pragma once
// TfrmPasswordChange: shown when a MySQL account's password has expired. The user types a new
// password twice, or picks one of the suggested random passwords; a bar shows how strong it is.
// The connect reads editPassword after OK; Cancel lets the connect fail with the server's error.
#include "foundation/dialog_types.h"
#include "foundation/ui/size_grip.h"

#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

class TfrmPasswordChange : public TFormWithSizeGrip {
    Q_OBJECT
public:
    // The states of the strength bar: red, yellow, green.
    enum TStrengthState { pbsError, pbsPaused, pbsNormal };

    explicit TfrmPasswordChange(QWidget* Parent = nullptr);

    QLabel* lblHeading = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* editPassword = nullptr;
    QLabel* lblRepeatPassword = nullptr;
    QLineEdit* editRepeatPassword = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* progressbarPasswordStrength = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnCopyToClipboard = nullptr;
    QMenu* popupPassword = nullptr;
    // The drop-down button inside editPassword that opens popupPassword.
    QAction* actPasswordSuggestions = nullptr;

    TStrengthState StrengthState() const { return FStrengthState; }

    // mrOk or mrCancel.
    TModalResult ShowModal();

    // Handlers, public so that the dialog can be driven the way a user drives it.
    void editPasswordChange(QLineEdit* Sender);
    void editPasswordKeyDown(QLineEdit* Sender);
    // Fills the length item's sub-menu with 20 fresh suggestions of the length in its caption.
    void menuPasswordClick(QMenu* LengthItem);
    // Takes a suggestion into both edits.
    void menuPasswordInsert(QAction* Suggestion);
    void btnCopyToClipboardClick();
    void UpdatePasswordStrength();

    // The bar position for a password: one fifth of the summed differences of neighbouring
    // character codes plus ten per character, rounded.
    static int PasswordStrength(const QString& Password);

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormShow();
    void SetStrengthState(TStrengthState State);

    TStrengthState FStrengthState = pbsNormal;
};
