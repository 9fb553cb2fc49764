#include "foundation/translation.h"

// Until catalogs are loaded every text stands for itself.
QString _(const QString& Text)
{
    return Text;
}

QString _(const char* Text)
{
    return _(QString::fromUtf8(Text));
}
