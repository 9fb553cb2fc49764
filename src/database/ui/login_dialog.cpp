/*
 * Builds a small login window in code and places its widgets by hand instead of by layouts. The
 * constructor creates the widgets and ends in FormCreate, which fills in the texts and runs the
 * first UpdateLayout. SetPrompt and ArrangeForSingleAnswer change what is shown and run
 * UpdateLayout again, so callers may use them in either order before ShowModal. Each show ends in
 * FormShow, which picks the edit to focus from what the caller has filled in by then.
 */
#include "database/ui/login_dialog.h"

#include "database/ui/dialog_pictures.h"
#include "foundation/translation.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <algorithm>

namespace {

// The design, in pixels of the client area.
constexpr int FormWidth = 270;
constexpr int FormHeight = 176;
constexpr int PanelHeight = 137;
constexpr int FieldLeft = 38;
constexpr int FieldWidth = 224;
constexpr int PromptTop = 13;
constexpr int FirstLabelTop = 45; // lblUsername in the design
constexpr int LabelToEdit = 18; // from a label's top to its edit's top
constexpr int RowHeight = 46; // from one label's top to the next one's
constexpr int GapBelowPrompt = 15;
constexpr int PanelBottomMargin = 7;

} // namespace

TfrmLogin::TfrmLogin(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmLogin"));

    pnlBackground = new QWidget(this);
    pnlBackground->setObjectName(QStringLiteral("pnlBackground"));
    // A plain child widget paints no background of its own without this, and the white set below
    // would not show.
    pnlBackground->setAutoFillBackground(true);
    QPalette panelPalette = pnlBackground->palette();
    panelPalette.setColor(QPalette::Window, Qt::white);
    panelPalette.setColor(QPalette::WindowText, Qt::black);
    pnlBackground->setPalette(panelPalette);

    imgIcon = new QLabel(pnlBackground);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(10, 13, 16, 16);

    lblPrompt = new QLabel(pnlBackground);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setWordWrap(true);
    // Prompts can come from a server, so markup in them is shown as typed and not interpreted.
    lblPrompt->setTextFormat(Qt::PlainText);

    lblUsername = new QLabel(pnlBackground);
    lblUsername->setObjectName(QStringLiteral("lblUsername"));
    editUsername = new QLineEdit(pnlBackground);
    editUsername->setObjectName(QStringLiteral("editUsername"));
    lblUsername->setBuddy(editUsername);

    lblPassword = new QLabel(pnlBackground);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    editPassword = new QLineEdit(pnlBackground);
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(editPassword);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(editUsername, editPassword);
    setTabOrder(editPassword, btnOK);

    FormCreate();
}

void TfrmLogin::FormCreate()
{
    setWindowTitle(_("Brindlex - Login"));
    lblUsername->setText(_("&Username:"));
    lblPassword->setText(_("&Password:"));
    btnOK->setText(_("Login"));

    imgIcon->setPixmap(MainImageListIcon(imgLogin).pixmap(16, 16));

    QFont promptFont = lblPrompt->font();
    promptFont.setPointSize(10);
    promptFont.setBold(true);
    lblPrompt->setFont(promptFont);
    QPalette promptPalette = lblPrompt->palette();
    promptPalette.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    lblPrompt->setPalette(promptPalette);

    editUsername->clear();
    editPassword->clear();
    UpdateLayout();
}

void TfrmLogin::SetPrompt(const QString& Prompt)
{
    lblPrompt->setText(Prompt);
    UpdateLayout();
}

// Works one way: nothing sets FSingleAnswer back to false, so a dialog arranged like this stays
// so. The hidden edit keeps its text, and the caller has to read the edit that matches IsPassword.
void TfrmLogin::ArrangeForSingleAnswer(bool IsPassword)
{
    FSingleAnswer = true;
    lblUsername->hide();
    lblPassword->hide();
    editUsername->setVisible(!IsPassword);
    editPassword->setVisible(IsPassword);
    UpdateLayout();
}

void TfrmLogin::UpdateLayout()
{
    // At least one text line high, so that an empty prompt keeps its room.
    const int promptHeight = std::max(lblPrompt->heightForWidth(FieldWidth), lblPrompt->fontMetrics().height());
    lblPrompt->setGeometry(FieldLeft, PromptTop, FieldWidth, promptHeight);
    const int promptBottom = PromptTop + promptHeight;
    const int editHeight = editUsername->sizeHint().height();
    int fieldsBottom;
    // Reads back positions left by an earlier layout, which FormCreate has made with both labels
    // in place: left 38, right 38 + 224 = 262. The edits keep these edges afterwards, so running
    // this again gives the same result.
    if (FSingleAnswer) {
        // The edits take the labels' column: from the labels' left edge to the edits' right edge.
        const int left = lblUsername->x();
        const int right = editUsername->x() + editUsername->width();
        const int top = promptBottom + GapBelowPrompt;
        editUsername->setGeometry(left, top, right - left, editHeight);
        editPassword->setGeometry(left, top, right - left, editHeight);
        fieldsBottom = top + editHeight;
    } else {
        const int labelHeight = lblUsername->sizeHint().height();
        // A prompt 16 high ends at 29, and 29 + 15 = 44 leaves the fields at 45. A prompt 32 high
        // ends at 45 and moves them to 60.
        const int top = std::max(FirstLabelTop, promptBottom + GapBelowPrompt);
        lblUsername->setGeometry(FieldLeft, top, FieldWidth, labelHeight);
        editUsername->setGeometry(FieldLeft, top + LabelToEdit, FieldWidth, editHeight);
        lblPassword->setGeometry(FieldLeft, top + RowHeight, FieldWidth, labelHeight);
        editPassword->setGeometry(FieldLeft, top + RowHeight + LabelToEdit, FieldWidth, editHeight);
        fieldsBottom = top + RowHeight + LabelToEdit + editHeight;
    }
    // The panel grows when a long prompt pushes the fields below its design height.
    const int panelHeight = std::max(PanelHeight, fieldsBottom + PanelBottomMargin);
    pnlBackground->setGeometry(0, 0, FormWidth, panelHeight);
    // The form keeps its 39 pixels below the panel. With edits 22 high and fields starting at 60,
    // the fields end at 146, the panel is 153 high and the form 192.
    const int formHeight = FormHeight + panelHeight - PanelHeight;
    btnOK->setGeometry(FormWidth - 8 - 98, formHeight - 7 - 25, 98, 25);
    setFixedSize(FormWidth, formHeight);
}

void TfrmLogin::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    FormShow();
}

void TfrmLogin::FormShow()
{
    auto canFocus = [this](QWidget* W) { return W->isVisibleTo(this) && W->isEnabled(); };
    // The password edit comes first only when a user name is already there and the password is
    // missing. The last branch serves the single password question, where editUsername is hidden.
    if (canFocus(editPassword) && !editUsername->text().isEmpty() && editPassword->text().isEmpty())
        editPassword->setFocus(Qt::OtherFocusReason);
    else if (canFocus(editUsername))
        editUsername->setFocus(Qt::OtherFocusReason);
    else if (canFocus(editPassword))
        editPassword->setFocus(Qt::OtherFocusReason);
}

TModalResult TfrmLogin::ShowModal()
{
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}
