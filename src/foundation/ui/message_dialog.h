#pragma once
// The modal message dialog every message box of the system goes through: a caption naming the
// kind of message and the active session, the message with clickable web addresses, translated
// buttons with access keys, for errors a footer link that searches the web for the error text,
// and optionally a check box that silences the question for good (a boolean setting whose
// default is true; asUnused means none).
#include "foundation/app_settings.h"
#include "foundation/dialog_types.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

// The dialog itself, built but not executed (MessageDialog executes it). Clicking a button ends
// it with that button's modal result; Escape and the close box end it with mrCancel.
class TMessageDialogForm : public QDialog {
    Q_OBJECT
public:
    // Raises Exception when KeepAskingSetting is given and Buttons has no No button and is not
    // exactly OK alone.
    TMessageDialogForm(const QString& Title, const QString& Msg, TMsgDlgType Kind,
        TAppSettingIndex KeepAskingSetting, TMsgDlgButtons Buttons, QWidget* Parent = nullptr);

    // The large line above the message; empty when the title equals the caption or is empty.
    QString MainInstruction() const;
    // The message as shown: escaped text with web addresses as links.
    QString ContentMarkup() const;
    // The web search address of the error footer; empty for other kinds.
    QString FooterAddress() const;
    // The buttons in the order shown, and the one of a kind (nullptr when not shown).
    const std::vector<QPushButton*>& Buttons() const { return FButtons; }
    QPushButton* Button(TMsgDlgBtn Kind) const;
    // The keep-asking check box; nullptr without a keep-asking setting.
    QCheckBox* VerificationBox() const { return FVerification; }

    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QLabel* FInstructionLabel = nullptr;
    QLabel* FTextLabel = nullptr;
    QLabel* FFooterLabel = nullptr;
    QString FFooterAddress;
    QCheckBox* FVerification = nullptr;
    std::vector<QPushButton*> FButtons;
    std::vector<TMsgDlgBtn> FButtonKinds;
    QPushButton* FDefaultButton = nullptr;
};

// The translated caption of a message kind ("Warning", "Error", ...; empty for unknown kinds).
QString MessageKindCaption(TMsgDlgType Kind);
// The window caption: the kind's caption, prefixed with the active session's name and ": "
// while a session is active.
QString MessageDialogCaption(TMsgDlgType Kind);
// Msg as rich text: HTML-escaped, line breaks kept, every "http://" or "https://" address a link.
QString MessageTextToMarkup(const QString& Msg);
// The web search address for the first 1,000 characters of an error message.
QString ErrorSearchAddress(const QString& Msg);
// Button captions with access keys: each caption gets "&" before its first letter that no earlier
// caption has taken (compared in lower case); a caption without such a letter gets none.
std::vector<QString> CaptionsWithAccessKeys(const std::vector<QString>& Captions);

// Only http and https addresses with a host are opened from a dialog.
bool IsSafeLinkAddress(const QString& Address);
// Opens a link clicked in a dialog through MessageDialogLinkHandler (the main window installs its
// shell launcher there; without a handler the desktop's browser opens it). Unsafe addresses are
// ignored. Returns whether the address was handed on.
bool OpenMessageDialogLink(const QString& Address);
std::function<void(const QString& Address)>& MessageDialogLinkHandler();

// Shows the dialog modally and returns the clicked button's modal result. With a keep-asking
// setting that reads false no dialog is shown and the result is mrNo; when the user leaves the
// check box unchecked, the setting is written false. Main thread only.
TModalResult MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType Kind,
    TAppSettingIndex KeepAskingSetting, TMsgDlgButtons Buttons);
TModalResult MessageDialog(const QString& Msg, TMsgDlgType Kind, TMsgDlgButtons Buttons);
// An error with the OK button alone.
TModalResult ShowErrorBox(const QString& Msg);
TModalResult ShowErrorBox(const QString& Title, const QString& Msg);
