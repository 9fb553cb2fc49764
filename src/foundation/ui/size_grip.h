#pragma once
// TFormWithSizeGrip: the base of all resizable dialogs. It shows the style's size grip in its
// bottom right corner (bottom left in a right-to-left layout), like a status bar's gripper
// without a status bar; dragging the grip resizes the dialog from that corner.
#include <QDialog>

class QSizeGrip;

class TFormWithSizeGrip : public QDialog {
    Q_OBJECT
public:
    explicit TFormWithSizeGrip(QWidget* Parent = nullptr, Qt::WindowFlags Flags = {});

    QSizeGrip* Gripper() const { return FGripper; }
    // The grip's place in client coordinates (empty while the grip is hidden).
    QRect GripRect() const;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void PlaceGripper();
    QSizeGrip* FGripper = nullptr;
};
