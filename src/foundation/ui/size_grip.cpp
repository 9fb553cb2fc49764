#include "foundation/ui/size_grip.h"

#include <QEvent>
#include <QSizeGrip>
#include <QStyle>
#include <algorithm>

TFormWithSizeGrip::TFormWithSizeGrip(QWidget* Parent, Qt::WindowFlags Flags)
    : QDialog(Parent, Flags)
{
    FGripper = new QSizeGrip(this);
    FGripper->setObjectName("SizeGrip");
    PlaceGripper();
}

QRect TFormWithSizeGrip::GripRect() const
{
    return FGripper->isVisibleTo(this) ? FGripper->geometry() : QRect();
}

void TFormWithSizeGrip::PlaceGripper()
{
    // At least as large as a scroll bar is thick, so that it lines up with scrolled contents.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize hint = FGripper->sizeHint();
    const QSize size(std::max(hint.width(), extent), std::max(hint.height(), extent));
    const QRect client = rect();
    const int x = isRightToLeft() ? client.left() : client.right() + 1 - size.width();
    FGripper->setGeometry(x, client.bottom() + 1 - size.height(), size.width(), size.height());
    // Controls added after the grip must not cover it.
    FGripper->raise();
}

void TFormWithSizeGrip::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    PlaceGripper();
}

void TFormWithSizeGrip::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    PlaceGripper();
}

void TFormWithSizeGrip::changeEvent(QEvent* Event)
{
    QDialog::changeEvent(Event);
    if (Event->type() == QEvent::LayoutDirectionChange || Event->type() == QEvent::StyleChange)
        PlaceGripper();
}
