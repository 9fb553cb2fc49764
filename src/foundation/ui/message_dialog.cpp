/*
 * Builds and runs the modal message box and returns the result of the button pressed.
 * MessageDialog first checks the buttons and answers mrNo without a dialog when the user has
 * switched the question off; otherwise it runs a TMessageDialogForm and stores an unchecked box in
 * the setting. The form turns the message into markup with clickable addresses, and clicks pass
 * through OpenLinkGuarded to OpenMessageDialogLink, which accepts http and https. A failing link
 * handler is reported in a further error box.
 */
#include "foundation/ui/message_dialog.h"

#include "foundation/main_window_link.h"
#include "foundation/translation.h"
#include "platform/exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Where the error footer searches for help; the message goes into the query key "q".
const char* const ErrorSearchBase = "https://www.google.com/search?q=";
// Counted in UTF-16 units of the message before percent-encoding, so the finished address can be
// several times longer.
constexpr qsizetype ErrorSearchLength = 1000;

// Caption stays untranslated here: the form translates it for display and uses the raw text for
// the button's object name.
struct TButtonInfo {
    TMsgDlgBtn Button;
    const char* Caption;
    TModalResult Result;
};

// The order in which buttons are added. The help button adds none.
const TButtonInfo ButtonTable[] = {
    {mbYes, N_("Yes"), mrYes},
    {mbNo, N_("No"), mrNo},
    {mbOK, N_("OK"), mrOk},
    {mbCancel, N_("Cancel"), mrCancel},
    {mbAbort, N_("Abort"), mrAbort},
    {mbRetry, N_("Retry"), mrRetry},
    {mbIgnore, N_("Ignore"), mrIgnore},
    {mbAll, N_("All"), mrAll},
    {mbNoToAll, N_("No to all"), mrNoToAll},
    {mbYesToAll, N_("Yes to all"), mrYesToAll},
    {mbClose, N_("Close"), mrClose},
};

QString EscapeWithBreaks(const QString& Text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n\\r|\\r|\\n"));
    // Escaping comes first; the other way round the inserted line break tags would be escaped and
    // shown as text.
    QString escaped = Text.toHtmlEscaped();
    escaped.replace(lineBreak, QStringLiteral("<br>"));
    return escaped;
}

void CheckKeepAskingButtons(TAppSettingIndex KeepAskingSetting, TMsgDlgButtons Buttons)
{
    if (KeepAskingSetting == asUnused)
        return;
    // A question that is switched off answers mrNo, so No must be among its buttons. A box with OK
    // alone is exempt, though it returns mrNo as well once switched off.
    if (Buttons.Contains(mbNo) || Buttons == TMsgDlgButtons(mbOK))
        return;
    throw Exception(TranslateFormat("Missing \"No\" button in %s() call", "MessageDialog"));
}

QIcon KindIcon(const QStyle* Style, TMsgDlgType Kind)
{
    switch (Kind) {
    case mtWarning:
        return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case mtError:
        return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    case mtInformation:
        return Style->standardIcon(QStyle::SP_MessageBoxInformation);
    case mtConfirmation:
    case mtCustom:
        return Style->standardIcon(QStyle::SP_MessageBoxQuestion);
    }
    return QIcon();
}

// A link handler's error is shown, never passed to the event loop.
void OpenLinkGuarded(const QString& Link)
{
    try {
        OpenMessageDialogLink(Link);
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    }
}

QWidget* DialogParent()
{
    // An open modal dialog comes first, so that a message raised from it lies above it and not
    // behind.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

QString MessageKindCaption(TMsgDlgType Kind)
{
    switch (Kind) {
    case mtWarning:
        return _("Warning");
    case mtError:
        return _("Error");
    case mtInformation:
        return _("Information");
    case mtConfirmation:
    case mtCustom:
        return _("Confirm");
    }
    return QString();
}

QString MessageDialogCaption(TMsgDlgType Kind)
{
    QString caption = MessageKindCaption(Kind);
    const QString session = MainActiveSessionName();
    // With a session "prod" an error box is titled "prod: Error"; without one just "Error".
    if (!session.isEmpty())
        caption = session + ": " + caption;
    return caption;
}

QString MessageTextToMarkup(const QString& Msg)
{
    static const QRegularExpression address(QStringLiteral("https?\\:\\/\\/\\S+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString markup;
    qsizetype pos = 0;
    for (auto it = address.globalMatch(Msg); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Matching runs on the raw text and each piece is escaped afterwards. In the address this
        // also turns a double quote into an entity, which would otherwise end the href attribute.
        // The match reaches to the next whitespace, so a full stop directly after an address
        // belongs to the link.
        markup += EscapeWithBreaks(Msg.mid(pos, m.capturedStart() - pos));
        const QString link = m.captured(0).toHtmlEscaped();
        markup += "<a href=\"" + link + "\">" + link + "</a>";
        pos = m.capturedEnd();
    }
    // The rest after the last address, or the whole message when there is none.
    markup += EscapeWithBreaks(Msg.mid(pos));
    return "<p style=\"white-space:pre-wrap\">" + markup + "</p>";
}

QString ErrorSearchAddress(const QString& Msg)
{
    // A message of 1500 units is cut to 1000, or to 999 when the unit at index 999 is the first
    // half of a surrogate pair.
    qsizetype length = std::min(Msg.length(), ErrorSearchLength);
    // Never cut a character in half.
    if (length > 0 && length < Msg.length() && Msg.at(length - 1).isHighSurrogate())
        --length;
    return QString::fromLatin1(ErrorSearchBase) + QString::fromLatin1(QUrl::toPercentEncoding(Msg.left(length)));
}

// Gives each caption its first letter that no earlier caption has taken, ignoring case. "Yes",
// "No", "No to all", "Yes to all" become "&Yes", "&No", "N&o to all", "Y&es to all". A caption
// whose letters are all taken stays without a key.
std::vector<QString> CaptionsWithAccessKeys(const std::vector<QString>& Captions)
{
    std::vector<QString> result;
    QString taken;
    for (const QString& caption : Captions) {
        // A literal ampersand of a translation must not become an access key itself.
        QString text = caption;
        text.replace('&', QStringLiteral("&&"));
        for (qsizetype i = 0; i < text.length(); ++i) {
            const QChar c = text.at(i);
            if (!c.isLetter())
                continue;
            const QChar lower = c.toLower();
            if (taken.contains(lower))
                continue;
            taken += lower;
            // Inserted after the doubling above, which would otherwise turn this ampersand into a
            // literal one.
            text.insert(i, '&');
            break;
        }
        result.push_back(text);
    }
    return result;
}

bool IsSafeLinkAddress(const QString& Address)
{
    // Parsed in the same mode as in OpenMessageDialogLink, so the check sees the address as
    // openUrl receives it. An address without a host, such as a bare path, is refused.
    const QUrl url(Address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

std::function<void(const QString& Address)>& MessageDialogLinkHandler()
{
    // Callers assign through the returned reference. While the function is empty, links go to the
    // desktop's own handler.
    static std::function<void(const QString&)> handler;
    return handler;
}

bool OpenMessageDialogLink(const QString& Address)
{
    if (!IsSafeLinkAddress(Address))
        return false;
    if (MessageDialogLinkHandler())
        MessageDialogLinkHandler()(Address);
    else
        QDesktopServices::openUrl(QUrl(Address, QUrl::TolerantMode));
    // True means the address was accepted and passed on; whether openUrl succeeded is not
    // reported.
    return true;
}

TMessageDialogForm::TMessageDialogForm(const QString& Title, const QString& Msg, TMsgDlgType Kind,
    TAppSettingIndex KeepAskingSetting, TMsgDlgButtons Buttons, QWidget* Parent)
    : QDialog(Parent)
{
    // Comes first, so a wrong set of buttons throws before a child widget exists.
    CheckKeepAskingButtons(KeepAskingSetting, Buttons);
    setObjectName("MessageDialog");
    setModal(true);

    const QString kindCaption = MessageKindCaption(Kind);
    // "[*]" is the modified-state placeholder of window titles; keep it literal.
    QString caption = MessageDialogCaption(Kind);
    caption.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(caption);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    layout->addLayout(top);

    const QIcon icon = KindIcon(style(), Kind);
    if (!icon.isNull()) {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName("IconLabel");
        iconLabel->setPixmap(icon.pixmap(size, size));
        iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        top->addWidget(iconLabel, 0, Qt::AlignTop);
    }

    auto* texts = new QVBoxLayout();
    top->addLayout(texts, 1);
    // A title that merely repeats the kind, such as "Error" for mtError, would double the window
    // caption and gets no label; MainInstruction is then empty.
    if (!Title.isEmpty() && Title != kindCaption) {
        FInstructionLabel = new QLabel(this);
        FInstructionLabel->setObjectName("InstructionLabel");
        FInstructionLabel->setTextFormat(Qt::PlainText);
        FInstructionLabel->setText(Title);
        FInstructionLabel->setWordWrap(true);
        QFont f = FInstructionLabel->font();
        f.setBold(true);
        // A font sized in pixels reports -1 here and keeps its size; 10 points become 12.
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * 1.2);
        FInstructionLabel->setFont(f);
        texts->addWidget(FInstructionLabel);
    }
    FTextLabel = new QLabel(this);
    FTextLabel->setObjectName("TextLabel");
    FTextLabel->setTextFormat(Qt::RichText);
    FTextLabel->setText(MessageTextToMarkup(Msg));
    FTextLabel->setWordWrap(true);
    FTextLabel->setMinimumWidth(320);
    // Must stay off: with it on, QLabel opens links itself, and linkActivated, which leads to the
    // address check, is not emitted.
    FTextLabel->setOpenExternalLinks(false);
    FTextLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(FTextLabel, &QLabel::linkActivated, this, [](const QString& link) { OpenLinkGuarded(link); });
    texts->addWidget(FTextLabel);
    texts->addStretch();

    auto* bottom = new QHBoxLayout();
    layout->addLayout(bottom);
    if (KeepAskingSetting != asUnused) {
        FVerification = new QCheckBox(this);
        FVerification->setObjectName("VerificationBox");
        FVerification->setText(Buttons == TMsgDlgButtons(mbOK) ? _("Keep showing this dialog.")
                                                               : _("Keep asking this question."));
        FVerification->setChecked(true);
        bottom->addWidget(FVerification);
    }
    bottom->addStretch();

    // Captions are gathered before the buttons are made, because access keys can be shared out
    // only when all captions are known. Both vectors run in step, so index i means the same button
    // in each.
    std::vector<QString> captions;
    std::vector<const TButtonInfo*> infos;
    for (const TButtonInfo& info : ButtonTable) {
        if (!Buttons.Contains(info.Button))
            continue;
        infos.push_back(&info);
        captions.push_back(_(info.Caption));
    }
    const std::vector<QString> keyed = CaptionsWithAccessKeys(captions);
    for (size_t i = 0; i < infos.size(); ++i) {
        auto* button = new QPushButton(keyed[i], this);
        // Built from the untranslated caption, so the name is the same in each language: "No to
        // all" gives "ButtonNotoall".
        button->setObjectName(QString("Button") + QString::fromLatin1(infos[i]->Caption).remove(' '));
        const TModalResult result = infos[i]->Result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        bottom->addWidget(button);
        // FButtons and FButtonKinds must grow together, since Button() finds a kind in one and
        // returns the same index of the other.
        FButtons.push_back(button);
        FButtonKinds.push_back(infos[i]->Button);
    }
    // Without a Cancel button this yields null and the first button takes over. First means first
    // in ButtonTable: Yes comes before No however the caller wrote the set.
    if (Kind == mtCautionQuestion)
        FDefaultButton = Button(mbCancel);
    if (!FDefaultButton && !FButtons.empty())
        FDefaultButton = FButtons.front();
    if (FDefaultButton)
        FDefaultButton->setDefault(true);

    if (Kind == mtError) {
        // Taken from the plain message, not its markup, so no tags end up in the search.
        FFooterAddress = ErrorSearchAddress(Msg);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        auto* footer = new QHBoxLayout();
        layout->addLayout(footer);
        const int small = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        auto* footerIcon = new QLabel(this);
        footerIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(small, small));
        footer->addWidget(footerIcon);
        FFooterLabel = new QLabel(this);
        FFooterLabel->setObjectName("FooterLabel");
        FFooterLabel->setTextFormat(Qt::RichText);
        FFooterLabel->setText("<a href=\"" + FFooterAddress.toHtmlEscaped() + "\">"
            + _("Find some help on this error").toHtmlEscaped() + "</a>");
        FFooterLabel->setOpenExternalLinks(false);
        FFooterLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
        connect(FFooterLabel, &QLabel::linkActivated, this, [](const QString& link) { OpenLinkGuarded(link); });
        footer->addWidget(FFooterLabel, 1);
    }
}

QString TMessageDialogForm::MainInstruction() const
{
    return FInstructionLabel ? FInstructionLabel->text() : QString();
}

QString TMessageDialogForm::ContentMarkup() const
{
    return FTextLabel->text();
}

QString TMessageDialogForm::FooterAddress() const
{
    return FFooterAddress;
}

QPushButton* TMessageDialogForm::Button(TMsgDlgBtn Kind) const
{
    for (size_t i = 0; i < FButtonKinds.size(); ++i)
        if (FButtonKinds[i] == Kind)
            return FButtons[i];
    return nullptr;
}

void TMessageDialogForm::reject()
{
    // Escape and closing the window end up here. QDialog's own version would return 0; this gives
    // mrCancel even when the dialog shows no Cancel button.
    done(mrCancel);
}

void TMessageDialogForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Set on showing, so that the keyboard starts on the default button and not on a label or
    // check box created before it.
    if (FDefaultButton)
        FDefaultButton->setFocus(Qt::OtherFocusReason);
}

TModalResult MessageDialog(const QString& Title, const QString& Msg, TMsgDlgType Kind,
    TAppSettingIndex KeepAskingSetting, TMsgDlgButtons Buttons)
{
    // Widgets may be used only in the application's main thread.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (KeepAskingSetting != asUnused) {
        // Checked before the setting is read, so a call without the needed button throws even
        // while the question is switched off.
        CheckKeepAskingButtons(KeepAskingSetting, Buttons);
        if (GlobalSettings && !GlobalSettings->ReadBool(KeepAskingSetting))
            return mrNo;
    }
    TMessageDialogForm dialog(Title, Msg, Kind, KeepAskingSetting, Buttons, DialogParent());
    const TModalResult result = dialog.exec();
    // The box exists only when a setting was given, so asUnused is never written. An unchecked box
    // is stored whichever button closed the dialog, Cancel included, and later calls return mrNo,
    // not the answer given now.
    if (GlobalSettings && dialog.VerificationBox() && !dialog.VerificationBox()->isChecked())
        GlobalSettings->WriteBool(KeepAskingSetting, false);
    return result;
}

TModalResult MessageDialog(const QString& Msg, TMsgDlgType Kind, TMsgDlgButtons Buttons)
{
    return MessageDialog(QString(), Msg, Kind, asUnused, Buttons);
}

TModalResult ShowErrorBox(const QString& Msg)
{
    return MessageDialog(Msg, mtError, TMsgDlgButtons(mbOK));
}

TModalResult ShowErrorBox(const QString& Title, const QString& Msg)
{
    return MessageDialog(Title, Msg, mtError, asUnused, TMsgDlgButtons(mbOK));
}
