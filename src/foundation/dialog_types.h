#pragma once
// Kinds, buttons and modal results of the message dialogs. Free of widgets, so that every layer
// can name them; the dialogs themselves live in foundation/ui/message_dialog.h.
#include <cstdint>
#include <initializer_list>

// Modal results: the numbers a dialog returns.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

// Message kinds. The fifth kind is the caution question: a confirmation whose Cancel button is
// the default (drop and delete confirmations).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
constexpr TMsgDlgType mtCautionQuestion = mtCustom;

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };

// A set of buttons, e.g. TMsgDlgButtons {mbYes, mbNo, mbCancel}.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(TMsgDlgBtn Button) : FBits(Bit(Button)) {}
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons)
    {
        for (TMsgDlgBtn b : Buttons)
            FBits |= Bit(b);
    }
    constexpr bool Contains(TMsgDlgBtn Button) const { return (FBits & Bit(Button)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr TMsgDlgButtons& Include(TMsgDlgBtn Button)
    {
        FBits |= Bit(Button);
        return *this;
    }
    constexpr TMsgDlgButtons& Exclude(TMsgDlgBtn Button)
    {
        FBits &= ~Bit(Button);
        return *this;
    }
    constexpr bool operator==(const TMsgDlgButtons& Other) const = default;

private:
    static constexpr uint32_t Bit(TMsgDlgBtn Button) { return uint32_t(1) << unsigned(Button); }
    uint32_t FBits = 0;
};
