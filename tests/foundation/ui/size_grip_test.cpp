/*
 * Checks that a dialog's size grip sits in its bottom corner, stays above the other controls,
 * resizes the dialog when dragged, and reports no area while hidden. The tests show real windows,
 * so after a change of size or direction events are processed before the grip is measured.
 */
#include "foundation/ui/size_grip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSizeGrip>
#include <gtest/gtest.h>

namespace {

// Handling one event can post others, such as a layout pass after a resize, so one round may not
// be enough.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

TEST(FormWithSizeGrip, GripFollowsTheCornerAndStaysOnTop)
{
    TFormWithSizeGrip form;
    // A control added later that fills the whole client area must not hide the grip.
    auto* filler = new QPushButton("filler", &form);
    form.resize(400, 300);
    form.show();
    filler->setGeometry(form.rect());
    Settle();
    QRect grip = form.GripRect();
    ASSERT_FALSE(grip.isEmpty());
    EXPECT_EQ(grip.bottomRight(), form.rect().bottomRight());
    EXPECT_EQ(form.childAt(grip.center()), form.Gripper());

    form.resize(520, 410);
    Settle();
    grip = form.GripRect();
    // QRect's right and bottom are the last pixels inside, so 520 x 410 ends at 519, 409.
    EXPECT_EQ(grip.bottomRight(), QPoint(519, 409));

    form.setLayoutDirection(Qt::RightToLeft);
    Settle();
    grip = form.GripRect();
    EXPECT_EQ(grip.bottomLeft(), QPoint(0, 409));
}

TEST(FormWithSizeGrip, DraggingTheGripResizesTheDialog)
{
    TFormWithSizeGrip form;
    form.resize(300, 200);
    form.show();
    Settle();
    QSizeGrip* grip = form.Gripper();
    const QPoint start = grip->mapToGlobal(grip->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, grip->rect().center(), start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &press);
    const QPoint end = start + QPoint(40, 30);
    // A move event names no button of its own; the held left button is in the buttons state, which
    // marks this as a drag.
    QMouseEvent move(QEvent::MouseMove, grip->mapFromGlobal(end), end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grip->mapFromGlobal(end), end, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &release);
    Settle();
    // The drag of 40, 30 is added to 300 x 200.
    EXPECT_EQ(form.size(), QSize(340, 230));
    EXPECT_EQ(form.GripRect().bottomRight(), QPoint(339, 229));
}

TEST(FormWithSizeGrip, HiddenGripHasNoArea)
{
    TFormWithSizeGrip form;
    form.resize(300, 200);
    form.Gripper()->hide();
    form.show();
    Settle();
    EXPECT_TRUE(form.GripRect().isEmpty());
    form.Gripper()->show();
    EXPECT_FALSE(form.GripRect().isEmpty());
}

} // namespace
