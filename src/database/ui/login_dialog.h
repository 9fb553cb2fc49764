#pragma once
// TfrmLogin: the small dialog that asks for user name and password before a connect (when the
// session asks for it), and that answers the questions of the MySQL client library's dialog
// authentication plug-in (see authentication_dialog.h). It has no cancel button: whatever it
// holds when it closes is used.
#include "foundation/dialog_types.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget* Parent = nullptr);

    QWidget* pnlBackground = nullptr;
    QLabel* imgIcon = nullptr;
    QLabel* lblPrompt = nullptr;
    QLabel* lblUsername = nullptr;
    QLineEdit* editUsername = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* editPassword = nullptr;
    QPushButton* btnOK = nullptr;

    // Sets the text above the fields; a long prompt wraps and pushes the fields down.
    void SetPrompt(const QString& Prompt);
    // One question only (the authentication plug-in's way): both labels hidden, the edits as
    // wide as the labels' column and 15 pixels below the prompt, and only the edit for the
    // answer shown: editPassword for a password, editUsername for a plain question.
    void ArrangeForSingleAnswer(bool IsPassword);

    // Shows the dialog modally: mrOk for the Login button, mrCancel when closed otherwise.
    TModalResult ShowModal();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FormCreate();
    void FormShow();
    void UpdateLayout();

    bool FSingleAnswer = false;
};
