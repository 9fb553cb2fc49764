/*
 * Measures fonts and takes the interface font from the settings, or from the system while
 * GlobalSettings is null.
 */
#include "foundation/ui/font_helpers.h"

#include "foundation/app_settings.h"

#include <QFontDatabase>
#include <QFontMetrics>

int FontLineHeight(const QFont& Font)
{
    return QFontMetrics(Font).height();
}

void ApplyUserFont(QFont& Font)
{
    const QString name = GlobalSettings ? GlobalSettings->ReadString(asGUIFontName) : QString();
    if (!name.isEmpty()) {
        Font.setFamily(name);
        const int size = GlobalSettings->ReadInt(asGUIFontSize);
        // Zero or less keeps the size Font came with.
        if (size > 0)
            Font.setPointSize(size);
        return;
    }
    Font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}
