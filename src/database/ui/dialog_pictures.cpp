/*
 * Looks a picture up by its index, first in the source that MainImageListSource holds and, when
 * there is none or it yields a null icon, among a few themed and standard pictures.
 */
#include "database/ui/dialog_pictures.h"

#include <QApplication>
#include <QStyle>

std::function<QIcon(int Index)>& MainImageListSource()
{
    // Empty until a caller assigns to the returned reference, which takes effect from the next
    // lookup on.
    static std::function<QIcon(int Index)> source;
    return source;
}

QIcon MainImageListIcon(int Index)
{
    if (MainImageListSource()) {
        QIcon icon = MainImageListSource()(Index);
        if (!icon.isNull())
            return icon;
    }
    QStyle* style = QApplication::style();
    switch (Index) {
    case imgCopyToClipboard:
        return QIcon::fromTheme(QStringLiteral("edit-copy"), style->standardIcon(QStyle::SP_FileIcon));
    case imgDone:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    case imgPasswordSuggestions:
        return QIcon::fromTheme(QStringLiteral("go-down"), style->standardIcon(QStyle::SP_ArrowDown));
    case imgLogin:
        return QIcon::fromTheme(QStringLiteral("dialog-password"), style->standardIcon(QStyle::SP_MessageBoxQuestion));
    default:
        return QIcon();
    }
}
