/*
 * Hands callers one shared, constant locale.
 */
#include "Brasil.h"

const QLocale& br()
{
    // Static, so the returned reference stays valid after the call.
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}
